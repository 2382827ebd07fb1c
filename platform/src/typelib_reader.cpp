// The binary type-library layout, as far as it is read here (all numbers little-endian):
//
//   header (0x54 bytes): magic "MSFT", format version 0x00010002, then 32-bit fields
//     0x08 library GUID (offset into the GUID segment)   0x0C locale       0x10 locale of the
//     library attribute (0 when none)   0x14 system kind in the low 4 bits, 0x100 = a help-string
//     DLL field follows the header       0x18 version (major low, minor high)
//     0x1C library flags   0x20 number of type descriptions   0x24 help string (offset into the
//     string segment, -1 none)   0x2C help context   0x38 name (offset into the name segment)
//     0x3C help file (string offset, -1 none)
//   [help-string DLL offset]  one offset per type description (into the type segment)
//   segment directory: 15 entries of {offset, length, -1, 0x0F}; used here: 0 type descriptions,
//     5 GUIDs, 7 names, 8 strings
//   type description (0x64 bytes): 0x00 kind in the low 4 bits, 0x2C GUID offset (-1 none),
//     0x30 type flags, 0x34 name offset, 0x38 version, 0x3C help string offset, 0x44 help context
//   GUID entry: the 16-byte GUID, then two 32-bit fields
//   name entry: three 32-bit fields, the length in the low byte of the third, then the characters
//   string entry: a 16-bit length, then the characters
// Names and strings are 8-bit text; they are read as Latin-1.
#include "typelib_reader.h"

#include <cstring>

namespace tvx::platform::typelib {
namespace {

constexpr DWORD kMagic = 0x5446534D;  // "MSFT"
constexpr DWORD kFormatVersion = 0x00010002;
constexpr size_t kHeaderSize = 0x54;
constexpr size_t kSegmentCount = 15;
constexpr size_t kSegmentEntrySize = 16;
constexpr size_t kTypeSize = 0x64;
constexpr DWORD kHasHelpStringDll = 0x100;

enum Segment { kTypeSegment = 0, kGuidSegment = 5, kNameSegment = 7, kStringSegment = 8 };

class Bytes {
 public:
  Bytes(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Int32(size_t offset, LONG* value) const {
    if (offset > size_ || size_ - offset < 4) return false;
    DWORD v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[offset + static_cast<size_t>(i)];
    *value = static_cast<LONG>(v);
    return true;
  }

  bool Int16(size_t offset, WORD* value) const {
    if (offset > size_ || size_ - offset < 2) return false;
    *value = static_cast<WORD>(data_[offset] | (data_[offset + 1] << 8));
    return true;
  }

  bool Text(size_t offset, size_t length, std::u16string* text) const {
    if (offset > size_ || size_ - offset < length) return false;
    text->assign(length, u'\0');
    for (size_t i = 0; i < length; ++i) (*text)[i] = static_cast<char16_t>(data_[offset + i]);
    return true;
  }

  bool Guid(size_t offset, GUID* guid) const {
    if (offset > size_ || size_ - offset < 16) return false;
    LONG data1 = 0;
    WORD data2 = 0;
    WORD data3 = 0;
    Int32(offset, &data1);
    Int16(offset + 4, &data2);
    Int16(offset + 6, &data3);
    guid->Data1 = static_cast<DWORD>(data1);
    guid->Data2 = data2;
    guid->Data3 = data3;
    std::memcpy(guid->Data4, data_ + offset + 8, 8);
    return true;
  }

  size_t size() const { return size_; }

 private:
  const BYTE* data_;
  size_t size_;
};

struct SegmentInfo {
  bool present = false;
  size_t offset = 0;
  size_t length = 0;
};

class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

  bool ReadSegments(size_t directory) {
    for (size_t i = 0; i < kSegmentCount; ++i) {
      LONG offset = 0;
      LONG length = 0;
      if (!bytes_.Int32(directory + i * kSegmentEntrySize, &offset) ||
          !bytes_.Int32(directory + i * kSegmentEntrySize + 4, &length)) {
        return false;
      }
      if (offset == -1) continue;
      if (offset < 0 || length < 0 || static_cast<size_t>(offset) > bytes_.size() ||
          bytes_.size() - static_cast<size_t>(offset) < static_cast<size_t>(length)) {
        return false;
      }
      segments_[i].present = true;
      segments_[i].offset = static_cast<size_t>(offset);
      segments_[i].length = static_cast<size_t>(length);
    }
    return true;
  }

  // Position of `size` bytes at `offset` inside a segment.
  bool Locate(Segment segment, LONG offset, size_t size, size_t* position) const {
    const SegmentInfo& info = segments_[segment];
    if (!info.present || offset < 0 || static_cast<size_t>(offset) > info.length ||
        info.length - static_cast<size_t>(offset) < size) {
      return false;
    }
    *position = info.offset + static_cast<size_t>(offset);
    return true;
  }

  bool Guid(LONG offset, GUID* guid) const {
    size_t position = 0;
    return Locate(kGuidSegment, offset, 16, &position) && bytes_.Guid(position, guid);
  }

  bool Name(LONG offset, std::u16string* name) const {
    size_t position = 0;
    LONG lengthField = 0;
    if (!Locate(kNameSegment, offset, 12, &position) || !bytes_.Int32(position + 8, &lengthField)) return false;
    const size_t length = static_cast<size_t>(lengthField) & 0xFF;
    if (!Locate(kNameSegment, offset, 12 + length, &position)) return false;
    return bytes_.Text(position + 12, length, name);
  }

  // A string of the string segment; `present` is false for offset -1.
  bool String(LONG offset, std::u16string* text, bool* present) const {
    *present = false;
    if (offset == -1) return true;
    size_t position = 0;
    WORD length = 0;
    if (!Locate(kStringSegment, offset, 2, &position) || !bytes_.Int16(position, &length)) return false;
    if (!Locate(kStringSegment, offset, 2 + static_cast<size_t>(length), &position)) return false;
    *present = true;
    return bytes_.Text(position + 2, length, text);
  }

  bool Type(LONG offset, TypeDescription* type) const {
    size_t position = 0;
    if (!Locate(kTypeSegment, offset, kTypeSize, &position)) return false;
    LONG kind = 0;
    LONG guidOffset = 0;
    LONG flags = 0;
    LONG nameOffset = 0;
    LONG version = 0;
    LONG docOffset = 0;
    LONG helpContext = 0;
    if (!bytes_.Int32(position, &kind) || !bytes_.Int32(position + 0x2C, &guidOffset) ||
        !bytes_.Int32(position + 0x30, &flags) || !bytes_.Int32(position + 0x34, &nameOffset) ||
        !bytes_.Int32(position + 0x38, &version) || !bytes_.Int32(position + 0x3C, &docOffset) ||
        !bytes_.Int32(position + 0x44, &helpContext)) {
      return false;
    }
    const LONG typeKind = kind & 0xF;
    if (typeKind >= TKIND_MAX) return false;
    type->kind = static_cast<TYPEKIND>(typeKind);
    type->flags = static_cast<WORD>(flags);
    type->majorVersion = static_cast<WORD>(version & 0xFFFF);
    type->minorVersion = static_cast<WORD>((static_cast<DWORD>(version) >> 16) & 0xFFFF);
    type->helpContext = static_cast<DWORD>(helpContext);
    if (guidOffset != -1 && !Guid(guidOffset, &type->guid)) return false;
    return Name(nameOffset, &type->name) && String(docOffset, &type->docString, &type->hasDocString);
  }

 private:
  const Bytes& bytes_;
  SegmentInfo segments_[kSegmentCount];
};

}  // namespace

bool LooksLikeTypeLibrary(const BYTE* data, size_t size) noexcept {
  LONG magic = 0;
  LONG version = 0;
  Bytes bytes(data, size);
  return bytes.Int32(0, &magic) && bytes.Int32(4, &version) && static_cast<DWORD>(magic) == kMagic &&
         static_cast<DWORD>(version) == kFormatVersion;
}

HRESULT ReadTypeLibrary(const BYTE* data, size_t size, LibraryDescription* library) {
  if (!LooksLikeTypeLibrary(data, size)) return TYPE_E_CANTLOADLIBRARY;
  if (size < kHeaderSize) return TYPE_E_INVDATAREAD;
  Bytes bytes(data, size);
  LONG field[kHeaderSize / 4];
  for (size_t i = 0; i < kHeaderSize / 4; ++i) bytes.Int32(i * 4, &field[i]);
  const LONG guidOffset = field[0x08 / 4];
  const LONG libraryLocale = field[0x10 / 4];
  const LONG kindAndFlags = field[0x14 / 4];
  const LONG version = field[0x18 / 4];
  const LONG flags = field[0x1C / 4];
  const LONG typeCount = field[0x20 / 4];
  const LONG docOffset = field[0x24 / 4];
  const LONG helpContext = field[0x2C / 4];
  const LONG nameOffset = field[0x38 / 4];
  const LONG helpFileOffset = field[0x3C / 4];

  size_t position = kHeaderSize;
  if (static_cast<DWORD>(kindAndFlags) & kHasHelpStringDll) position += 4;
  if (typeCount < 0 || static_cast<size_t>(typeCount) > size / kTypeSize) return TYPE_E_INVDATAREAD;
  const size_t typeOffsets = position;
  position += static_cast<size_t>(typeCount) * 4;
  if (position > size || size - position < kSegmentCount * kSegmentEntrySize) return TYPE_E_INVDATAREAD;

  Reader reader(bytes);
  if (!reader.ReadSegments(position)) return TYPE_E_INVDATAREAD;

  LibraryDescription result;
  if (!reader.Guid(guidOffset, &result.attributes.guid)) return TYPE_E_INVDATAREAD;
  result.attributes.lcid = static_cast<LCID>(libraryLocale);
  result.attributes.syskind = static_cast<SYSKIND>(kindAndFlags & 0xF);
  result.attributes.wMajorVerNum = static_cast<WORD>(version & 0xFFFF);
  result.attributes.wMinorVerNum = static_cast<WORD>((static_cast<DWORD>(version) >> 16) & 0xFFFF);
  // A library read from a file has a disk image.
  result.attributes.wLibFlags = static_cast<WORD>((flags & 0xFFFF) | LIBFLAG_FHASDISKIMAGE);
  result.helpContext = static_cast<DWORD>(helpContext);
  if (!reader.Name(nameOffset, &result.name) ||
      !reader.String(docOffset, &result.docString, &result.hasDocString) ||
      !reader.String(helpFileOffset, &result.helpFile, &result.hasHelpFile)) {
    return TYPE_E_INVDATAREAD;
  }

  result.types.resize(static_cast<size_t>(typeCount));
  for (size_t i = 0; i < result.types.size(); ++i) {
    LONG offset = 0;
    if (!bytes.Int32(typeOffsets + i * 4, &offset) || !reader.Type(offset, &result.types[i])) {
      return TYPE_E_INVDATAREAD;
    }
  }
  *library = std::move(result);
  return S_OK;
}

}  // namespace tvx::platform::typelib
