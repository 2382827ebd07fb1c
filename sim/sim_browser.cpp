/*
 * Walks a tree that exists only as dotted strings: parents, children and leaf names are found by
 * cutting or comparing paths at their dots. ChangeBrowsePosition moves m_position under m_lock,
 * and the other calls copy the position first, then search the unchanging snapshot without the
 * lock. Each call therefore works from one consistent position even while another thread moves it.
 */
#include "sim/sim_browser.h"

#include <algorithm>
#include <new>

#include "com/object_factory.h"
#include "com/text.h"
#include "sim/sim_string_enumerator.h"

namespace tvx::sim {

namespace {

constexpr DWORD kBrowseBranch = 1;
constexpr DWORD kBrowseLeaf = 2;
constexpr DWORD kBrowseFlat = 3;
constexpr DWORD kBrowseItems = 4;

constexpr DWORD kMoveUp = 1;
constexpr DWORD kMoveDown = 2;
constexpr DWORD kMoveTo = 3;

// Length of the part of `path` before its last '.' (0 when there is none).
size_t ParentLength(const OleString& path) noexcept {
  const size_t dot = path.rfind(OLECHAR('.'));
  return dot == OleString::npos ? 0 : dot;
}

// True when the part of `path` before its last '.' is `parent` (for a root entry: empty).
bool HasParent(const OleString& path, const OleString& parent) noexcept {
  const size_t length = ParentLength(path);
  // Comparing lengths first rejects deeper descendants: the parent part of "A.B.C" has length 3,
  // so it is no child of "A", whose length is 1.
  if (length != parent.size()) return false;
  // Length 0 comes from a path without a dot but also from one that starts with its only dot, such
  // as ".x"; just the first is a root entry.
  if (length == 0) return path.find(OLECHAR('.')) == OleString::npos;
  return path.compare(0, length, parent) == 0;
}

// The last part of a path.
OleString LastPart(const OleString& path) {
  const size_t dot = path.rfind(OLECHAR('.'));
  return dot == OleString::npos ? path : path.substr(dot + 1);
}

// True when `itemId` lies at or below the branch `position` (everything lies below the root).
bool IsAtOrBelow(const OleString& itemId, const OleString& position) noexcept {
  if (position.empty()) return true;
  // The dot after the prefix keeps out longer sibling names: for position "Area1", "Area1.T"
  // passes, but "Area10.T" has '0' at index 5 and fails. An ID equal to the position fails the
  // size test.
  return itemId.size() > position.size() && itemId.compare(0, position.size(), position) == 0 &&
         itemId[position.size()] == OLECHAR('.');
}

OleString Join(const OleString& position, LPCOLESTR name) {
  if (position.empty()) return OleString(name);
  OleString joined = position;
  joined.push_back(OLECHAR('.'));
  joined += name;
  return joined;
}

}  // namespace

CTVXHDASimBrowser::CTVXHDASimBrowser(std::shared_ptr<const BrowseSpace> space) noexcept
    : m_space(std::move(space)) {}

HRESULT CTVXHDASimBrowser::Create(std::shared_ptr<const BrowseSpace> space, IOPCHDA_Browser** out) noexcept {
  // With nothrow, a failed allocation arrives at CreateAndQuery as a null pointer instead of an
  // exception.
  return com::CreateAndQuery(new (std::nothrow) CTVXHDASimBrowser(std::move(space)), IID_IOPCHDA_Browser,
                             reinterpret_cast<void**>(out));
}

HRESULT CTVXHDASimBrowser::QueryInterfaceImpl(REFIID riid, void** ppv) noexcept {
  // Both table rows use this one interface pointer, so a query for IUnknown gives the same address
  // each time, as COM identity requires.
  IOPCHDA_Browser* const browser = this;
  return com::QueryInterfaceFromTable(riid, ppv, {{&IID_IUnknown, browser}, {&IID_IOPCHDA_Browser, browser}});
}

bool CTVXHDASimBrowser::IsBranch(const OleString& path) const noexcept {
  return std::find(m_space->branches.begin(), m_space->branches.end(), path) != m_space->branches.end();
}

bool CTVXHDASimBrowser::CopyPosition(OleString* position) const noexcept {
  try {
    // Copying must happen under the lock, since a concurrent move resizes or swaps this string.
    com::ScopedLock hold(m_lock);
    *position = m_position;
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT CTVXHDASimBrowser::GetEnum(DWORD dwBrowseType, IEnumString** ppIEnumString) noexcept {
  if (!ppIEnumString) return E_INVALIDARG;
  *ppIEnumString = nullptr;
  if (dwBrowseType < kBrowseBranch || dwBrowseType > kBrowseItems) return E_INVALIDARG;
  try {
    OleString position;
    if (!CopyPosition(&position)) return E_OUTOFMEMORY;
    std::vector<OleString> names;
    if (dwBrowseType == kBrowseBranch) {
      for (const OleString& branch : m_space->branches) {
        if (HasParent(branch, position)) names.push_back(LastPart(branch));
      }
    } else {
      for (const OleString& itemId : m_space->itemIds) {
        if (dwBrowseType == kBrowseFlat) {
          if (IsAtOrBelow(itemId, position)) names.push_back(itemId);
        } else if (HasParent(itemId, position)) {
          // Leaf and items listings choose the same entries and differ only in the text: at "A",
          // item "A.T1" is listed as "T1" or as "A.T1".
          names.push_back(dwBrowseType == kBrowseLeaf ? LastPart(itemId) : itemId);
        }
      }
    }
    return CreateStringEnumerator(names, ppIEnumString);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTVXHDASimBrowser::ChangeBrowsePosition(DWORD dwBrowseDirection, LPCWSTR szString) noexcept {
  try {
    com::ScopedLock hold(m_lock);
    switch (dwBrowseDirection) {
      case kMoveUp:
        if (m_position.empty()) return E_FAIL;  // already at the root
        // Cuts off the last part: "A.B" becomes "A" (length 1), and "A" becomes the empty root
        // path.
        m_position.resize(ParentLength(m_position));
        return S_OK;
      case kMoveDown: {
        if (!szString || !*szString) return E_INVALIDARG;
        // The new path is built and checked in a local string and then swapped in, so a failed
        // move leaves the position unchanged.
        OleString child = Join(m_position, szString);
        if (!IsBranch(child)) return E_INVALIDARG;
        m_position.swap(child);
        return S_OK;
      }
      case kMoveTo: {
        // A null string counts as empty and moves to the root, unlike the move down, which refuses
        // both.
        OleString target(szString ? szString : OLESTR(""));
        if (!target.empty() && !IsBranch(target)) return E_INVALIDARG;
        m_position.swap(target);
        return S_OK;
      }
      default:
        return E_INVALIDARG;
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTVXHDASimBrowser::GetItemID(LPCWSTR szNode, LPWSTR* pszItemID) noexcept {
  if (!pszItemID) return E_INVALIDARG;
  *pszItemID = nullptr;
  if (!szNode || !*szNode) return E_INVALIDARG;
  try {
    OleString position;
    if (!CopyPosition(&position)) return E_OUTOFMEMORY;
    const OleString itemId = Join(position, szNode);
    const std::vector<OleString>& items = m_space->itemIds;
    // Branches are not filtered but items are, so the ID of an item that the browse's filters left
    // out is refused here while its branch is still found.
    if (std::find(items.begin(), items.end(), itemId) == items.end() && !IsBranch(itemId)) {
      return E_INVALIDARG;
    }
    *pszItemID = com::CopyToTaskString(itemId.c_str(), itemId.size());
    return *pszItemID ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTVXHDASimBrowser::GetBranchPosition(LPWSTR* pszBranchPos) noexcept {
  if (!pszBranchPos) return E_INVALIDARG;
  *pszBranchPos = nullptr;
  OleString position;
  if (!CopyPosition(&position)) return E_OUTOFMEMORY;
  *pszBranchPos = com::CopyToTaskString(position.c_str(), position.size());
  return *pszBranchPos ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tvx::sim
