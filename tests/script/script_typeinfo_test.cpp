// The script objects' member rows against the type library they stand for: each row is found
// by its DISPID and kind among the functions of its interface's type information, with the same
// name, the same parameter names in the same order, the same directions, and for values read or
// handed out as they are, the same type; every function of the interface has its row; every
// array names a count parameter of its own member. The rows are typed by hand beside the C++
// calls they make, so this is what keeps them and the type library from drifting apart.
//
// Windows build only: the native platform's type-library loader reads no members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/owners.h"
#include "com/text.h"
#include "script/script_object.h"
#include "support/built_type_library.h"
#include "support/leak_check.h"

namespace tvx::script {
namespace {

using com::ComPtr;
using com::UniqueBstr;

std::string Narrow(const OLECHAR* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

INVOKEKIND InvokeKindOf(MemberKind kind) {
  switch (kind) {
    case MemberKind::kGet: return INVOKE_PROPERTYGET;
    case MemberKind::kPut: return INVOKE_PROPERTYPUT;
    case MemberKind::kMethod: break;
  }
  return INVOKE_FUNC;
}

// The directions that a parameter kind stands for.
USHORT FlagsOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::kOptional: return PARAMFLAG_FIN | PARAMFLAG_FOPT;
    case ParamKind::kInOutTime: return PARAMFLAG_FIN | PARAMFLAG_FOUT;
    case ParamKind::kOut: return PARAMFLAG_FOUT;
    case ParamKind::kRetval: return PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    case ParamKind::kIn:
    case ParamKind::kTime:
    case ParamKind::kCount:
    case ParamKind::kArray: break;
  }
  return PARAMFLAG_FIN;
}

// The VARTYPE the type library gives a parameter, pointers followed (VT_ARRAY|x for a
// SAFEARRAY(x), VT_DISPATCH for an interface pointer).
VARTYPE TypeOf(ITypeInfo* info, const TYPEDESC& type) {
  const TYPEDESC* t = &type;
  while (t->vt == VT_PTR) t = t->lptdesc;
  if (t->vt == VT_SAFEARRAY) return VT_ARRAY | t->lptdesc->vt;
  if (t->vt == VT_USERDEFINED) {
    ComPtr<ITypeInfo> referenced;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetRefTypeInfo(t->hreftype, referenced.put())) || FAILED(referenced->GetTypeAttr(&attr))) {
      return VT_EMPTY;
    }
    const TYPEKIND kind = attr->typekind;
    referenced->ReleaseTypeAttr(attr);
    return (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH) ? VT_DISPATCH : VT_USERDEFINED;
  }
  return t->vt;
}

// The type the row expects in the type library, or VT_EMPTY where the row converts (arrays and
// times arrive as VARIANTs, and an [in] value is coerced to its declared type).
VARTYPE DeclaredTypeOf(const ScriptParam& param) {
  switch (param.kind) {
    case ParamKind::kIn:
    case ParamKind::kOptional:
    case ParamKind::kCount:
    case ParamKind::kOut:
    case ParamKind::kRetval:
      return param.vt;
    case ParamKind::kTime:
    case ParamKind::kInOutTime:
      return VT_VARIANT;
    case ParamKind::kArray:
      return VT_EMPTY;
  }
  return VT_EMPTY;
}

// An array argument is declared a VARIANT, or a SAFEARRAY of the row's element type.
bool IsArrayDeclaration(VARTYPE declared, const ScriptParam& param) {
  return declared == VT_VARIANT || declared == (VT_ARRAY | param.vt);
}

class ScriptTypeInfoTest : public test::LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_EQ(test::LoadBuiltTypeLibrary(library_.put()), S_OK) << "TVXHDAAuto.tlb beside the test";
  }
  void TearDown() override {
    library_.reset();
    LeakCheckedTest::TearDown();
  }

  // The vtable side of the dual interface `Interface`: its own functions, in slot order.
  template <class Interface>
  void Check() {
    const IID& iid = InterfaceId(static_cast<Interface*>(nullptr));
    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(iid, dispatch.put()), S_OK);
    HREFTYPE vtableRef = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtableRef, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const UINT functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);

    const MemberTable<Interface> table = Members(static_cast<Interface*>(nullptr));
    std::vector<bool> matched(functions, false);
    for (size_t r = 0; r < table.count; ++r) {
      const ScriptMember<Interface>& row = table.members[r];
      SCOPED_TRACE(Narrow(row.name) + (row.kind == MemberKind::kPut ? " (put)" : ""));
      const ScriptParam* params = row.params.begin();
      const size_t count = row.params.size();

      // Arrays are counted by a count parameter of the same member.
      for (size_t p = 0; p < count; ++p) {
        if (params[p].kind != ParamKind::kArray) continue;
        bool found = false;
        for (size_t q = 0; q < count; ++q) {
          found = found || (params[q].kind == ParamKind::kCount && NamesEqual(params[q].name, params[p].count));
        }
        EXPECT_TRUE(found) << Narrow(params[p].name) << " is counted by " << Narrow(params[p].count);
      }

      UINT index = functions;
      FUNCDESC* func = nullptr;
      for (UINT f = 0; f < functions && index == functions; ++f) {
        ASSERT_EQ(info->GetFuncDesc(f, &func), S_OK);
        if (func->memid == row.id && func->invkind == InvokeKindOf(row.kind)) {
          index = f;
        } else {
          info->ReleaseFuncDesc(func);
          func = nullptr;
        }
      }
      if (row.id >= 0x60030000 && row.id <= 0x600300FF) {
        // The script object's own sub-interface properties are in no type library.
        EXPECT_EQ(index, functions);
        if (func) info->ReleaseFuncDesc(func);
        continue;
      }
      ASSERT_LT(index, functions) << "no function with DISPID 0x" << std::hex << row.id << " of this kind";
      matched[index] = true;

      std::vector<BSTR> names(count + 1, nullptr);
      UINT found = 0;
      EXPECT_EQ(info->GetNames(row.id, names.data(), static_cast<UINT>(names.size()), &found), S_OK);
      std::vector<UniqueBstr> owned;
      for (UINT i = 0; i < found; ++i) owned.emplace_back(names[i]);
      ASSERT_GE(found, 1u);
      EXPECT_EQ(Narrow(owned[0].get()), Narrow(row.name));

      EXPECT_EQ(static_cast<size_t>(func->cParams), count) << "one row parameter per parameter";
      for (size_t p = 0; p < count && p < static_cast<size_t>(func->cParams); ++p) {
        SCOPED_TRACE(Narrow(params[p].name));
        // The value of a property put has no name in a type library.
        if (row.kind != MemberKind::kPut) {
          ASSERT_GT(found, p + 1);
          EXPECT_EQ(Narrow(owned[p + 1].get()), Narrow(params[p].name));
        }
        const ELEMDESC& element = func->lprgelemdescParam[p];
        EXPECT_EQ(element.paramdesc.wParamFlags, FlagsOf(params[p].kind)) << "the direction";
        const VARTYPE declared = DeclaredTypeOf(params[p]);
        if (declared != VT_EMPTY) {
          EXPECT_EQ(TypeOf(info.get(), element.tdesc), declared) << "the type";
        } else {
          EXPECT_TRUE(IsArrayDeclaration(TypeOf(info.get(), element.tdesc), params[p]))
              << "an array argument: 0x" << std::hex << TypeOf(info.get(), element.tdesc);
        }
      }
      info->ReleaseFuncDesc(func);
    }
    for (UINT f = 0; f < functions; ++f) EXPECT_TRUE(matched[f]) << "function " << f << " has no row";
  }

  ComPtr<ITypeLib> library_;
};

TEST_F(ScriptTypeInfoTest, EveryRowMatchesItsFunctionAndEveryFunctionHasARow) {
  Check<IOPCHDAAutoServer>();
  Check<IOPCHDA_BrowserDisp>();
  Check<IOPCHDA_EnumItemIDsDisp>();
  Check<IOPCHDA_SyncReadDisp>();
  Check<IOPCHDA_DataDisp>();
  Check<IOPCHDA_SyncUpdateDisp>();
  Check<IOPCHDA_SyncAnnotationsDisp>();
  Check<ITVXHDA_SyncReadDisp>();
  Check<ITVXHDA_EventDisp>();
}

}  // namespace
}  // namespace tvx::script
