// The engine behind every script object's IDispatch::Invoke: reads the script's arguments into a
// Frame as the member's parameters require, calls the member, and hands its outputs back in
// script form.
//
// Arguments:
//   - positional only (a property put's value is the named DISPID_PROPERTYPUT argument); the
//     DISPPARAMS are checked before anything is read: E_INVALIDARG for a malformed one,
//     DISP_E_PARAMNOTFOUND for a named argument, DISP_E_BADPARAMCOUNT for too many;
//   - a variable passed by reference is read as its value;
//   - a count (ParamKind::kCount) left out, Empty or Null is the length of the first array that
//     it counts; a count above an array's length, or a negative one, is refused;
//   - arrays and values are coerced as script_arguments.h describes;
//   - an [out] parameter receives its value when the script passed a variable for it
//     (VT_BYREF|VT_VARIANT, or a typed variable of exactly the output's type).
// Outputs:
//   - when every [out] parameter was given a variable, the outputs go there, and the
//     [out, retval] value is the call's result;
//   - when any [out] parameter is left out (JScript cannot pass variables), the call's result
//     is an object whose properties, named as the parameters, carry every output: the [out]
//     parameters and the [out, retval] value. Variables that were given still receive their
//     values.
//   - a time declared [in, out] (StartTime, EndTime) is never written back: the script's
//     variable keeps its type and value.
//   - outputs are made (arrays of VARIANTs with lower bound 1, wrapped objects) before anything is
//     written: a failure while making them writes nothing.
// Every failure fills EXCEPINFO (and returns DISP_E_EXCEPTION) when the caller gave one, or else
// sets the thread's error information: the argument's problem, or TVXHDAAuto's description of
// a failing member (the HDA server's text for its HRESULT when there is none).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "TVXHDAAuto.h"
#include "script/message_text.h"
#include "script/script_member.h"
#include "script/script_session.h"

namespace tvx::script {

struct MemberDescription {
  LPCOLESTR name;
  MemberKind kind;
  const ScriptParam* params;
  size_t paramCount;
};

// Calls `member` (a ScriptMember<Interface>) on `target` (the script object that wraps it).
using CallThunk = HRESULT (*)(const void* member, void* target, Frame& frame);

// `session` (may be null) explains a failing member's HRESULT and is handed to the objects that
// wrap what the member handed out.
HRESULT InvokeScriptMember(const MemberDescription& description, CallThunk thunk, const void* member, void* target,
                           ScriptSession* session, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) noexcept;

// The shape of a caller's DISPPARAMS: E_INVALIDARG for none, for arguments without their array,
// for more named arguments than arguments and for named arguments without their DISPIDs.
HRESULT CheckDispParams(const DISPPARAMS* params) noexcept;

// DISP_E_PARAMNOTFOUND (and *argError, when given, the first named argument) when the caller
// named any argument: a member that takes none by name.
HRESULT CheckNoNamedArguments(const DISPPARAMS& params, UINT* argError) noexcept;

// Case-insensitive comparison of names (ASCII letters), as scripts name members.
bool NamesEqual(LPCOLESTR a, LPCOLESTR b) noexcept;

// Publishes `text` as the error of a failing call: in EXCEPINFO when given (the result is then
// DISP_E_EXCEPTION, with hr as its scode), else in the thread's error object. Returns what the
// caller's Invoke returns.
HRESULT ReportFailure(HRESULT hr, const MessageText& text, EXCEPINFO* exception) noexcept;

// "<member>: <TVXHDAAuto's description of the failure>" (the error object the failing call left
// on the thread, which is taken), or, without one, "<member>: <the HDA server's text for hr>"
// (GetErrorString in the session's locale), or, when the session has no text for it either,
// "<member> failed (0x........)".
void DescribeServerFailure(IOPCHDAAutoServer* session, LPCOLESTR member, HRESULT hr, MessageText* text) noexcept;

// The script-side object for `inner` as an object of `kind` (script_objects.cpp); `inner` is the
// wrapped interface itself or an IDispatch of the object, as `form` says. Takes over the
// reference of `inner`, also when it fails; kind Wrap::kNone hands `inner` out as it is.
HRESULT WrapObject(Wrap kind, ObjectForm form, ScriptSession* session, IDispatch* inner, IDispatch** out) noexcept;

}  // namespace tvx::script
