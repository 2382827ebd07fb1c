/*
 * Turns the loosely typed values a script passes into variants and safe arrays of a requested
 * type, and words the reason when one cannot be read. ReadScalar and ReadTime follow references
 * with ArgumentValue and convert with Coerce. ReadScriptArray opens the argument as a SourceArray,
 * which hides whether the script built a SAFEARRAY or a JScript object, then fetches, coerces and
 * stores one element at a time. A refusal fills the caller's ArgumentProblem with a sentence and
 * an HRESULT and returns that same HRESULT, so callers can simply pass it on.
 */
#include "script/script_arguments.h"

#include <cmath>
#include <cstring>

#include "com/hresult_macros.h"

namespace tvx::script {
namespace {

// The script's view of why a coercion failed.
LPCOLESTR ReasonText(HRESULT hr) noexcept {
  // Element reads can also bring back whatever HRESULT a script object's own property call
  // returns; such codes get the default wording.
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return OLESTR("type mismatch");
    case DISP_E_OVERFLOW: return OLESTR("out of range");
    case E_OUTOFMEMORY: return OLESTR("out of memory");
    case DISP_E_BADVARTYPE: return OLESTR("a type that cannot be read");
    default: return OLESTR("it cannot be read");
  }
}

// Sets only the code: the callers put the text in place first, clearing it so that nothing of an
// earlier problem remains.
HRESULT Refuse(ArgumentProblem* problem, HRESULT hr) noexcept {
  problem->hr = hr;
  return hr;
}

// "<name> cannot be read as <type> (<reason>)."
HRESULT RefuseValue(ArgumentProblem* problem, LPCOLESTR name, VARTYPE vt, HRESULT hr) noexcept {
  problem->text.Clear();
  problem->text.Append(name).Append(OLESTR(" cannot be read as ")).Append(TypeDescription(vt))
      .Append(OLESTR(" (")).Append(ReasonText(hr)).Append(OLESTR(")."));
  return Refuse(problem, hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : hr);
}

HRESULT RefuseShape(ArgumentProblem* problem, LPCOLESTR name, LPCOLESTR what) noexcept {
  problem->text.Clear();
  problem->text.Append(name).Append(what);
  return Refuse(problem, E_INVALIDARG);
}

// Coerces one value (by-reference forms read through) into *out, which is empty.
HRESULT Coerce(const VARIANT& given, VARTYPE vt, VARIANT* out) noexcept {
  // The Windows SDK declares these calls with a non-const source that they only read.
  VARIANT* value = const_cast<VARIANT*>(&given);
  // VT_VARIANT asks for no conversion, just a copy with one level of reference resolved. An exact
  // type match is copied too; a by-reference form never matches a plain vt, so it goes on to
  // VariantChangeTypeEx, which reads through it. Text is parsed by the user's locale.
  if (vt == VT_VARIANT) return VariantCopyInd(out, value);
  if (value->vt == vt) return VariantCopy(out, value);
  return VariantChangeTypeEx(out, value, LOCALE_USER_DEFAULT, 0, vt);
}

// A source array as the script built it: a SAFEARRAY of any element type, or a JScript array
// object. Element i counts from 0.
class SourceArray {
 public:
  // The largest LONG, because length_ and the element numbers are LONGs.
  static constexpr LONGLONG kMaxLength = 0x7FFFFFFF;

  // Call once on a fresh object, before length() or Get. Missing, Empty and Null arguments succeed
  // with length 0; this test also keeps a null argument from being dereferenced below.
  HRESULT Open(const VARIANT* argument, LPCOLESTR name, ArgumentProblem* problem) noexcept {
    const VARIANT* value = ArgumentValue(argument);
    if (IsNoValue(argument)) return S_OK;  // an array of no elements
    VARTYPE vt = value->vt;
    if (vt == (VT_BYREF | VT_DISPATCH)) {
      object_ = value->ppdispVal ? *value->ppdispVal : nullptr;
    } else if (vt == VT_DISPATCH) {
      object_ = value->pdispVal;
    } else if ((vt & VT_ARRAY) != 0) {
      array_ = (vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
      // Leaves the bare element type: 0x600C (by reference, array, variant) becomes 0x000C,
      // VT_VARIANT.
      elementType_ = vt & ~(VT_ARRAY | VT_BYREF);
    } else {
      return RefuseShape(problem, name, OLESTR(" must be an array."));
    }
    if (object_) return OpenObject(name, problem);
    if (!array_) {
      if (vt & VT_ARRAY) return S_OK;  // a null array has no elements
      // Reached by an object variable that holds Nothing: its vt is VT_DISPATCH but its pointer is
      // null.
      return RefuseShape(problem, name, OLESTR(" must be an array."));
    }
    if (SafeArrayGetDim(array_) != 1) {
      return RefuseShape(problem, name, OLESTR(" must be an array of one dimension."));
    }
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(array_, 1, &lower_)) || FAILED(SafeArrayGetUBound(array_, 1, &upper))) {
      return RefuseShape(problem, name, OLESTR(" has no bounds that can be read."));
    }
    // Widened to 64 bits before subtracting, since bounds of -2147483648 and 2147483647 span
    // 4294967296 elements. Bounds 0 to 4 give 5; an empty array's 0 to -1 gives 0.
    const LONGLONG length = static_cast<LONGLONG>(upper) - lower_ + 1;
    if (length > kMaxLength) return RefuseShape(problem, name, OLESTR(" has more elements than a count can say."));
    length_ = length > 0 ? static_cast<LONG>(length) : 0;
    return S_OK;
  }

  LONG length() const noexcept { return length_; }
  // The script's own index of the first element, used to name a bad element the way the script
  // counts.
  LONG lower() const noexcept { return object_ ? 0 : lower_; }

  // Element i (from 0) into the empty *out, as the script stored it.
  HRESULT Get(LONG i, VARIANT* out) const noexcept {
    if (object_) return GetObjectElement(i, out);
    // With neither an array nor an object the length is 0, so a caller that stays below length()
    // does not get here.
    if (!array_) return E_INVALIDARG;
    return GetArrayElement(array_, elementType_, lower_ + i, out);
  }

 private:
  HRESULT OpenObject(LPCOLESTR name, ArgumentProblem* problem) noexcept {
    com::UniqueVariant length;
    HRESULT hr = GetProperty(const_cast<LPOLESTR>(OLESTR("length")), length.get());
    if (FAILED(hr)) return RefuseShape(problem, name, OLESTR(" must be an array (it has no length)."));
    // The script says how long its array is: read it as a number and take only a whole one that
    // a count can hold, so that no later step sizes anything from NaN, -1 or 1e10.
    com::UniqueVariant number;
    // As a double, a length of 2.5 keeps its fraction and fails the floor test; converting
    // straight to a whole number would round it into a plausible count.
    hr = VariantChangeTypeEx(number.get(), length.get(), LOCALE_USER_DEFAULT, 0, VT_R8);
    const double value = number.get()->dblVal;
    if (FAILED(hr) || !std::isfinite(value) || value < 0 || value > kMaxLength || std::floor(value) != value) {
      return RefuseShape(problem, name, OLESTR(" must be an array (its length is not a count)."));
    }
    length_ = static_cast<LONG>(value);
    return S_OK;
  }

  // A JScript array exposes its elements as properties named by their decimal index, so element 2
  // is the property "2". The Empty given for a hole is then coerced like any other Empty, to 0 for
  // a whole number.
  HRESULT GetObjectElement(LONG i, VARIANT* out) const noexcept {
    MessageText index;
    index.AppendNumber(i);
    const HRESULT hr = GetProperty(const_cast<LPOLESTR>(index.get()), out);
    // A hole in a script's array reads as an empty element.
    if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND) {
      VariantInit(out);
      return S_OK;
    }
    return hr;
  }

  // Looks the name up, then reads the property without arguments. *out must own nothing on entry,
  // because VariantInit overwrites it without freeing.
  HRESULT GetProperty(LPOLESTR name, VARIANT* out) const noexcept {
    DISPID id = DISPID_UNKNOWN;
    TVX_RETURN_IF_FAILED(object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VariantInit(out);
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
  }

  // Both pointers are borrowed from the argument, with no reference or copy taken, so the argument
  // must outlive this object.
  SAFEARRAY* array_ = nullptr;
  VARTYPE elementType_ = VT_EMPTY;
  IDispatch* object_ = nullptr;
  LONG lower_ = 0;
  LONG length_ = 0;
};

}  // namespace

HRESULT GetArrayElement(SAFEARRAY* array, VARTYPE elementType, LONG index, VARIANT* out) noexcept {
  // A variant element is copied whole; the route below would put a 16-byte or larger VARIANT
  // inside the union of another.
  if (elementType == VT_VARIANT) return SafeArrayGetElement(array, &index, out);
  switch (elementType) {
    // Only types whose value fits the union at llVal are let through. A DECIMAL, for one, overlays
    // the whole variant, vt included, and cannot be fetched this way.
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_ERROR: case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN:
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  VARIANT element;
  std::memset(&element, 0, sizeof element);
  // Every member of the union starts at the same place: the element lands in the right one.
  TVX_RETURN_IF_FAILED(SafeArrayGetElement(array, &index, &element.llVal));
  // The type is set only after the fetch succeeds. SafeArrayGetElement has copied a string or
  // added a reference to an interface, so *out now owns the element and its holder must clear it.
  element.vt = elementType;
  *out = element;
  return S_OK;
}

// Unwraps variants that refer to variants, to any depth. Other by-reference forms are returned as
// they are, and so is a wrapper whose pointer is null.
const VARIANT* ArgumentValue(const VARIANT* argument) noexcept {
  while (argument && argument->vt == (VT_BYREF | VT_VARIANT) && argument->pvarVal) argument = argument->pvarVal;
  return argument;
}

bool IsMissing(const VARIANT* argument) noexcept {
  const VARIANT* value = ArgumentValue(argument);
  // Automation marks an omitted optional argument with this error code. Empty and Null are not
  // missing here; IsNoValue is the wider test.
  return !value || (value->vt == VT_ERROR && value->scode == DISP_E_PARAMNOTFOUND);
}

bool IsNoValue(const VARIANT* argument) noexcept {
  if (IsMissing(argument)) return true;
  const VARTYPE vt = ArgumentValue(argument)->vt;
  return vt == VT_EMPTY || vt == VT_NULL;
}

// The words complete "cannot be read as ..." in the refusal texts.
LPCOLESTR TypeDescription(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I4: return OLESTR("a whole number");
    case VT_I2: return OLESTR("a small whole number");
    case VT_BSTR: return OLESTR("text");
    case VT_DATE: return OLESTR("a date");
    case VT_BOOL: return OLESTR("True or False");
    default: return OLESTR("a value");
  }
}

// An Empty argument is accepted and coerced, so it reads as 0 for VT_I4, while Null fails as a
// type mismatch. *out must be empty on entry.
HRESULT ReadScalar(const VARIANT* argument, VARTYPE vt, LPCOLESTR name, VARIANT* out,
                   ArgumentProblem* problem) noexcept {
  if (IsMissing(argument)) {
    problem->text.Clear();
    problem->text.Append(name).Append(OLESTR(" is missing."));
    return Refuse(problem, DISP_E_PARAMNOTFOUND);
  }
  const HRESULT hr = Coerce(*ArgumentValue(argument), vt, out);
  if (FAILED(hr)) return RefuseValue(problem, name, vt, hr);
  return S_OK;
}

// Gives either a VT_DATE or a VT_BSTR, so the caller must look at the vt. The date is tried first:
// text the locale reads as a date becomes one, while "NOW-1H" stays text. A number is taken as a
// date serial.
HRESULT ReadTime(const VARIANT* argument, LPCOLESTR name, VARIANT* out, ArgumentProblem* problem) noexcept {
  if (IsMissing(argument)) {
    problem->text.Clear();
    problem->text.Append(name).Append(OLESTR(" is missing."));
    return Refuse(problem, DISP_E_PARAMNOTFOUND);
  }
  const VARIANT& value = *ArgumentValue(argument);
  HRESULT hr = Coerce(value, VT_DATE, out);
  if (SUCCEEDED(hr)) return S_OK;
  // Running out of memory says nothing about whether the text is a date, so it must not fall
  // through to the relative-time case.
  if (hr == E_OUTOFMEMORY) return RefuseValue(problem, name, VT_DATE, hr);
  // Text that is not a date: a relative time for the HDA server to read.
  com::UniqueVariant text;
  if ((value.vt & ~VT_BYREF) == VT_BSTR) {
    hr = Coerce(value, VT_BSTR, text.get());
    if (SUCCEEDED(hr)) {
      *out = text.release();
      return S_OK;
    }
  }
  return RefuseValue(problem, name, VT_DATE, hr);
}

// Counted in VARIANTs whatever the element type, so one limit serves them all. A VARIANT is 16
// bytes in a 32-bit build and 24 in a 64-bit one, so the limit differs between them.
LONG MaxArrayElements() noexcept { return static_cast<LONG>(kMaxArrayBytes / sizeof(VARIANT)); }

// Checks the upper limit alone; a negative count passes, which is why ReadScriptArray refuses
// those beforehand.
HRESULT CheckArrayCount(LONGLONG count, LPCOLESTR name, ArgumentProblem* problem) noexcept {
  if (count <= MaxArrayElements()) return S_OK;
  problem->text.Clear();
  problem->text.Append(name).Append(OLESTR(": ")).AppendNumber(count)
      .Append(OLESTR(" elements are more than a call can take (at most ")).AppendNumber(MaxArrayElements())
      .Append(OLESTR(")."));
  return Refuse(problem, E_OUTOFMEMORY);
}

// Applies the same limit as ReadScriptArray, so a length reported here is not refused there as too
// large. *length is written only on success.
HRESULT ScriptArrayLength(const VARIANT* argument, LPCOLESTR name, LONG* length,
                          ArgumentProblem* problem) noexcept {
  SourceArray source;
  TVX_RETURN_IF_FAILED(source.Open(argument, name, problem));
  TVX_RETURN_IF_FAILED(CheckArrayCount(source.length(), name, problem));
  *length = source.length();
  return S_OK;
}

// Takes the first count elements, so a source of 5 with a count of 3 gives elements 1 to 3. The
// count is checked before anything is allocated, and *out stays empty unless every element is
// converted.
HRESULT ReadScriptArray(const VARIANT* argument, VARTYPE elementType, LONG count, LPCOLESTR name,
                        com::UniqueSafeArray* out, ArgumentProblem* problem) noexcept {
  out->reset();
  SourceArray source;
  TVX_RETURN_IF_FAILED(source.Open(argument, name, problem));
  if (count < 0) return RefuseShape(problem, name, OLESTR(": the count of elements must not be negative."));
  if (count > source.length()) {
    problem->text.Clear();
    problem->text.Append(name).Append(OLESTR(" has ")).AppendNumber(source.length())
        .Append(OLESTR(" elements, but its count is ")).AppendNumber(count).Append(OLESTR("."));
    return Refuse(problem, E_INVALIDARG);
  }
  TVX_RETURN_IF_FAILED(CheckArrayCount(count, name, problem));

  com::UniqueSafeArray result(SafeArrayCreateVector(elementType, 1, static_cast<ULONG>(count)));
  if (!result) return RefuseValue(problem, name, elementType, E_OUTOFMEMORY);
  for (LONG i = 0; i < count; ++i) {
    com::UniqueVariant element;
    HRESULT hr = source.Get(i, element.get());
    com::UniqueVariant coerced;
    if (SUCCEEDED(hr)) hr = Coerce(*element.get(), elementType, coerced.get());
    if (SUCCEEDED(hr)) {
      // The source counts from 0 and the result from 1.
      LONG index = i + 1;
      // A string goes in by its pointer, a number or date by its address. The array makes its own
      // copy, and coerced frees this one at the end of the pass.
      VARIANT* slot = coerced.get();
      // SafeArrayPutElement copies what it is given: a VARIANT for VT_VARIANT, else the value.
      void* what = elementType == VT_VARIANT ? static_cast<void*>(slot)
                   : elementType == VT_BSTR  ? static_cast<void*>(slot->bstrVal)
                                             : static_cast<void*>(&slot->llVal);
      hr = SafeArrayPutElement(result.get(), &index, what);
    }
    if (FAILED(hr)) {
      problem->text.Clear();
      // Names both positions: the third element of an array with lower bound 5 is "element 3
      // (index 7)". The sum is made in 64 bits so that it cannot overflow.
      problem->text.Append(name).Append(OLESTR(": element ")).AppendNumber(i + 1)
          .Append(OLESTR(" (index ")).AppendNumber(static_cast<LONGLONG>(source.lower()) + i)
          .Append(OLESTR(") cannot be read as ")).Append(TypeDescription(elementType))
          .Append(OLESTR(" (")).Append(ReasonText(hr)).Append(OLESTR(")."));
      // Reduces the code to three outcomes; a finer cause, such as an unreadable element type,
      // survives only in the text.
      return Refuse(problem, hr == E_OUTOFMEMORY ? E_OUTOFMEMORY
                             : hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH);
    }
  }
  *out = std::move(result);
  return S_OK;
}

}  // namespace tvx::script
