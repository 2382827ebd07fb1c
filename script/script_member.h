// How a wrapped member is described, and the frame its arguments are prepared in.
//
// Every member that the script objects expose is a row of a table: its name (the name in the
// TVXHDAAuto type library), its DISPID, whether it is a method or a property, its parameters in
// the type library's order, and a function that calls the wrapped interface with the frame's
// prepared arguments:
//
//   {OLESTR("ReleaseItemHandles"), 0x6002000D, MemberKind::kMethod,
//    {Count(OLESTR("NumItems")),
//     ArrayOf(OLESTR("ServerHandles"), VT_I4, OLESTR("NumItems")),
//     Out(OLESTR("Errors"), VT_ARRAY | VT_I4)},
//    [](IOPCHDAAutoServer* s, Frame& f) { return s->ReleaseItemHandles(f.Long(0), f.Array(1), f.OutArray(2)); }}
//
// The engine (script_invoke.h) reads the script's arguments into the frame as the parameters
// require, calls the function, and hands the outputs back in script form. A test checks every
// row against the type library's description of the wrapped interface.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <initializer_list>

namespace tvx::script {

enum class MemberKind : BYTE { kMethod, kGet, kPut };

enum class ParamKind : BYTE {
  kIn,         // [in] one value, coerced to vt (VT_VARIANT: the value as it is)
  kOptional,   // [in, optional]: coerced to vt when given; left out, a VARIANT is VT_ERROR
               // DISP_E_PARAMNOTFOUND and a BSTR the empty text
  kTime,       // [in] VARIANT time: a DATE, or text that is not a date (a relative time)
  kInOutTime,  // [in, out] VARIANT* time, read as kTime and never written back
  kCount,      // [in] long count of the arrays that name it; may be left out (or Empty, or Null)
               // when it can be taken from the first of them
  kArray,      // [in] array of vt elements (lower bound 1), counted by the parameter `count`
  kOut,        // [out] of type vt (VT_I4, VT_I2, VT_BSTR, VT_ARRAY|x, VT_VARIANT, VT_DISPATCH)
  kRetval,     // [out, retval] of type vt
};

// The script-side object that an object in an output is handed out as.
enum class Wrap : BYTE {
  kNone, kBrowser, kItemIDs, kData, kEvent, kSyncRead, kSyncUpdate, kSyncAnnotations, kEventSearch
};

// How an object in an output arrives: as an IDispatch (its wrapper queries for the interface it
// calls when it is first used), or already as the interface that its wrapper calls.
enum class ObjectForm : BYTE { kDispatch, kTyped };

struct ScriptParam {
  LPCOLESTR name;
  ParamKind kind;
  VARTYPE vt;
  Wrap wrap;
  LPCOLESTR count;  // kArray: the name of its count parameter
  ObjectForm form;
};

// The parameters, as the rows write them.
constexpr ScriptParam In(LPCOLESTR name, VARTYPE vt) noexcept {
  return {name, ParamKind::kIn, vt, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam Optional(LPCOLESTR name, VARTYPE vt) noexcept {
  return {name, ParamKind::kOptional, vt, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam Time(LPCOLESTR name) noexcept {
  return {name, ParamKind::kTime, VT_VARIANT, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam InOutTime(LPCOLESTR name) noexcept {
  return {name, ParamKind::kInOutTime, VT_VARIANT, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam Count(LPCOLESTR name) noexcept {
  return {name, ParamKind::kCount, VT_I4, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam ArrayOf(LPCOLESTR name, VARTYPE elementType, LPCOLESTR count) noexcept {
  return {name, ParamKind::kArray, elementType, Wrap::kNone, count, ObjectForm::kDispatch};
}
constexpr ScriptParam Out(LPCOLESTR name, VARTYPE vt) noexcept {
  return {name, ParamKind::kOut, vt, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
// An [out] VARIANT holding an array of objects (IDispatch), each handed out as a `wrap` object.
constexpr ScriptParam OutObjects(LPCOLESTR name, Wrap wrap) noexcept {
  return {name, ParamKind::kOut, VT_VARIANT, wrap, nullptr, ObjectForm::kDispatch};
}
constexpr ScriptParam Retval(LPCOLESTR name, VARTYPE vt) noexcept {
  return {name, ParamKind::kRetval, vt, Wrap::kNone, nullptr, ObjectForm::kDispatch};
}
// An [out, retval] object handed out as a `wrap` object; `form` says what the member writes.
constexpr ScriptParam RetvalObject(LPCOLESTR name, Wrap wrap, ObjectForm form) noexcept {
  return {name, ParamKind::kRetval, VT_DISPATCH, wrap, nullptr, form};
}

// The prepared arguments of one call, one VARIANT per parameter, all cleared at the end. Inputs
// hold the coerced values; a typed output's slot receives the value in its union member and gets
// its vt only when the call succeeded (so a failing call leaves nothing to free).
class Frame {
 public:
  static constexpr size_t kMaxParams = 12;

  Frame() noexcept { std::memset(static_cast<void*>(slots_), 0, sizeof slots_); }
  ~Frame() {
    for (VARIANT& slot : slots_) VariantClear(&slot);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  VARIANT& slot(size_t i) noexcept { return slots_[i]; }

  // Inputs.
  LONG Long(size_t i) const noexcept { return slots_[i].lVal; }
  SHORT Short(size_t i) const noexcept { return slots_[i].iVal; }
  BSTR Bstr(size_t i) const noexcept { return slots_[i].bstrVal; }
  VARIANT Value(size_t i) const noexcept { return slots_[i]; }  // borrowed: the frame owns it
  VARIANT* Ref(size_t i) noexcept { return &slots_[i]; }        // [in, out] VARIANT*
  SAFEARRAY** Array(size_t i) noexcept { return &slots_[i].parray; }

  // Outputs.
  LONG* OutLong(size_t i) noexcept { return &slots_[i].lVal; }
  SHORT* OutShort(size_t i) noexcept { return &slots_[i].iVal; }
  BSTR* OutBstr(size_t i) noexcept { return &slots_[i].bstrVal; }
  DATE* OutDate(size_t i) noexcept { return &slots_[i].date; }
  SAFEARRAY** OutArray(size_t i) noexcept { return &slots_[i].parray; }
  VARIANT* OutVariant(size_t i) noexcept { return &slots_[i]; }
  IDispatch** OutDispatch(size_t i) noexcept { return &slots_[i].pdispVal; }
  IUnknown** OutUnknown(size_t i) noexcept { return &slots_[i].punkVal; }

 private:
  VARIANT slots_[kMaxParams];
};

// One member of a wrapped interface.
template <class Interface>
struct ScriptMember {
  LPCOLESTR name;
  DISPID id;
  MemberKind kind;
  std::initializer_list<ScriptParam> params;
  HRESULT (*call)(Interface* inner, Frame& frame);
};

template <class Interface>
struct MemberTable {
  const ScriptMember<Interface>* members;
  size_t count;
};

template <class Interface, size_t N>
constexpr MemberTable<Interface> TableOf(const ScriptMember<Interface> (&members)[N]) noexcept {
  return {members, N};
}

}  // namespace tvx::script
