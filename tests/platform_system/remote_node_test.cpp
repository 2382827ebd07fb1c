// Remote nodes, which only the native platform simulates: a node's own registry reached with
// RegConnectRegistry, and objects created on the node through CoCreateInstanceEx and
// CoGetClassObject with a COSERVERINFO, with a record of what reached the node.
#include <windows.h>
#include <objbase.h>

#include "com/owners.h"
#include "support/leak_check.h"
#include "system_test_support.h"

namespace {

using tvx::com::ComPtr;
using tvx::test::CountingFactory;
using tvx::test::OleString;
namespace nodes = tvx::test::nodes;

// The tests add this node themselves and also address it in lower case and with leading
// backslashes, which must reach the same node.
const OLECHAR kNode[] = OLESTR("TVXNODE1");
const CLSID kNodeClass = {0x3B7E91D4, 0x52C6, 0x4A0B, {0x8F, 0x21, 0x6D, 0x4E, 0x0A, 0x93, 0xC7, 0x01}};
// Differs from the class id in the last byte only. The probe objects do not answer it, which gives
// the tests an interface that is certain to be refused.
const IID kAbsentInterface = {0x3B7E91D4, 0x52C6, 0x4A0B, {0x8F, 0x21, 0x6D, 0x4E, 0x0A, 0x93, 0xC7, 0xEE}};

class RemoteNodeTest : public tvx::test::LeakCheckedTest {
 protected:
  // Removes the node even when a failed assertion ended the test early, and does so before the
  // base class finishes. The result is ignored because a test may have removed the node already.
  void TearDown() override {
    nodes::Remove(kNode);
    tvx::test::LeakCheckedTest::TearDown();
  }
};

// Answers 0 for a null object or one without the interface. The factories here use 1 and 2, so 0
// cannot be taken for either. The caller keeps its own reference.
LONG PingOf(IUnknown* object) {
  ComPtr<IProbeCustom> probe;
  if (!object || FAILED(object->QueryInterface(IID_IProbeCustom, probe.put_void()))) return 0;
  LONG value = 0;
  probe->Ping(&value);
  return value;
}

TEST_F(RemoteNodeTest, NodeHasARegistryOfItsOwn) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ASSERT_TRUE(nodes::Add(kNode));
  EXPECT_FALSE(nodes::Add(OLESTR("tvxnode1")));  // names compare without case

  HKEY classes = nullptr;
  ASSERT_EQ(RegConnectRegistryW(kNode, HKEY_CLASSES_ROOT, &classes), ERROR_SUCCESS);
  HKEY written = nullptr;
  // Written through the connection to the node. The local classes root must not show the key
  // afterwards.
  ASSERT_EQ(RegSetValueW(classes, OLESTR("TvxPlatformSystemTest.NodeOnly\\CLSID"), REG_SZ, OLESTR("{node}"), 0),
            ERROR_SUCCESS);
  EXPECT_FALSE(tvx::test::KeyExists(HKEY_CLASSES_ROOT, OLESTR("TvxPlatformSystemTest.NodeOnly")));

  // The node's classes root is its HKEY_LOCAL_MACHINE\Software\Classes.
  HKEY machine = nullptr;
  ASSERT_EQ(RegConnectRegistryW(OLESTR("\\\\tvxnode1"), HKEY_LOCAL_MACHINE, &machine), ERROR_SUCCESS);
  bool found = false;
  EXPECT_EQ(tvx::test::ReadString(machine, OLESTR("Software\\Classes\\TvxPlatformSystemTest.NodeOnly\\CLSID"),
                                  nullptr, &found),
            OLESTR("{node}"));
  EXPECT_TRUE(found);
  HKEY user = nullptr;
  // HKEY_CURRENT_USER cannot be reached on a node. The refused attempt still counts as a
  // connection: classes, machine and this one make 3.
  EXPECT_EQ(RegConnectRegistryW(kNode, HKEY_CURRENT_USER, &user), ERROR_INVALID_HANDLE);
  EXPECT_EQ(nodes::RegistryConnections(kNode), 3u);

  // Once the node is gone its keys are too, and the name reaches nothing.
  ASSERT_TRUE(nodes::Remove(kNode));
  DWORD size = 0;
  // The handle was opened while the node existed and stays open past its removal, so it reports a
  // deleted key and still has to be closed.
  EXPECT_EQ(RegQueryValueExW(machine, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegConnectRegistryW(kNode, HKEY_CLASSES_ROOT, &written), ERROR_BAD_NETPATH);
  RegCloseKey(machine);
  RegCloseKey(classes);
}

TEST_F(RemoteNodeTest, CreationOnANodeUsesTheNodesClassObjectAndIsRecorded) {
  TVX_REQUIRE_NATIVE_HOOKS();
  // The two ping values tell which factory made an object: 1 for the local one, 2 for the one on
  // the node.
  CountingFactory local(1);
  CountingFactory remote(2);
  DWORD cookie = 0;
  // The same class is registered locally as well, so a call that ignored the server info would
  // still succeed and be caught by the ping value.
  ASSERT_EQ(CoRegisterClassObject(kNodeClass, &local, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  ASSERT_TRUE(nodes::Add(kNode));
  ASSERT_EQ(nodes::RegisterClassObject(kNode, kNodeClass, &remote), S_OK);

  OLECHAR name[] = OLESTR("tvxnode1");
  COSERVERINFO server = {0, name, nullptr, 0};
  // The results start as E_FAIL, so the codes checked below must have been written by the call.
  MULTI_QI results[2] = {{&IID_IProbeCustom, nullptr, E_FAIL}, {&kAbsentInterface, nullptr, E_FAIL}};
  // One interface of two is a partial success and not an error, so the first pointer is valid and
  // has to be released.
  ASSERT_EQ(CoCreateInstanceEx(kNodeClass, nullptr, CLSCTX_SERVER, &server, 2, results), CO_S_NOTALLINTERFACES);
  EXPECT_EQ(PingOf(results[0].pItf), 2);
  EXPECT_EQ(results[1].hr, E_NOINTERFACE);
  results[0].pItf->Release();
  EXPECT_EQ(local.created(), 0);

  ComPtr<IClassFactory> classObject;
  ASSERT_EQ(CoGetClassObject(kNodeClass, CLSCTX_REMOTE_SERVER, &server, IID_IClassFactory, classObject.put_void()),
            S_OK);
  // The node hands out the registered class object itself, so the pointers can be compared
  // directly.
  EXPECT_EQ(classObject.get(), static_cast<IClassFactory*>(&remote));
  // Let go here, so that the reference count checked at the end is not held up by this test.
  classObject.reset();

  ASSERT_EQ(nodes::Activations(kNode), 2u);
  nodes::Activation first{};
  ASSERT_TRUE(nodes::GetActivation(kNode, 0, &first));
  EXPECT_TRUE(IsEqualCLSID(first.clsid, kNodeClass));
  EXPECT_EQ(first.clsctx, static_cast<DWORD>(CLSCTX_SERVER));
  EXPECT_EQ(first.interfaceCount, 2u);
  EXPECT_TRUE(IsEqualIID(first.firstInterface, IID_IProbeCustom));
  // The record holds S_OK for the creation although the caller got CO_S_NOTALLINTERFACES.
  EXPECT_EQ(first.result, S_OK);
  nodes::Activation second{};
  ASSERT_TRUE(nodes::GetActivation(kNode, 1, &second));
  EXPECT_EQ(second.clsctx, static_cast<DWORD>(CLSCTX_REMOTE_SERVER));
  EXPECT_TRUE(IsEqualIID(second.firstInterface, IID_IClassFactory));

  // Without CLSCTX_REMOTE_SERVER the server info is not used: the object is made locally.
  MULTI_QI localResult[1] = {{&IID_IProbeCustom, nullptr, E_FAIL}};
  ASSERT_EQ(CoCreateInstanceEx(kNodeClass, nullptr, CLSCTX_INPROC_SERVER, &server, 1, localResult), S_OK);
  EXPECT_EQ(PingOf(localResult[0].pItf), 1);
  localResult[0].pItf->Release();
  // The local creation must leave no record on the node, so the count stays at 2.
  EXPECT_EQ(nodes::Activations(kNode), 2u);

  // The node gives back its reference on the class object when it goes.
  ASSERT_TRUE(nodes::Remove(kNode));
  EXPECT_EQ(remote.references(), 0);
  // The local factory lives on the stack, so its registration has to be revoked before the test
  // returns.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(local.references(), 0);
}

TEST_F(RemoteNodeTest, NodeWithoutTheClassOrNoNodeAtAllFails) {
  TVX_REQUIRE_NATIVE_HOOKS();
  ASSERT_TRUE(nodes::Add(kNode));
  OLECHAR name[] = OLESTR("TVXNODE1");
  COSERVERINFO server = {0, name, nullptr, 0};
  // Starts as S_OK, so the E_NOINTERFACE below shows that the call fills in each result even when
  // it fails as a whole.
  MULTI_QI results[1] = {{&IID_IUnknown, nullptr, S_OK}};
  EXPECT_EQ(CoCreateInstanceEx(kNodeClass, nullptr, CLSCTX_SERVER, &server, 1, results), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(results[0].hr, E_NOINTERFACE);
  EXPECT_EQ(results[0].pItf, nullptr);
  nodes::Activation record{};
  // A failed creation is recorded too, with the error the caller received.
  ASSERT_TRUE(nodes::GetActivation(kNode, 0, &record));
  EXPECT_EQ(record.result, REGDB_E_CLASSNOTREG);

  OLECHAR unknown[] = OLESTR("tvx-no-such-node");
  COSERVERINFO nowhere = {0, unknown, nullptr, 0};
  EXPECT_EQ(CoCreateInstanceEx(kNodeClass, nullptr, CLSCTX_SERVER, &nowhere, 1, results),
            HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(results[0].hr, E_NOINTERFACE);
  ComPtr<IClassFactory> classObject;
  EXPECT_EQ(CoGetClassObject(kNodeClass, CLSCTX_SERVER, &nowhere, IID_IClassFactory, classObject.put_void()),
            HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  // An empty name cannot become a node.
  EXPECT_FALSE(nodes::Add(OLESTR("")));
}

TEST_F(RemoteNodeTest, ResetPutsTheRegistryBackAndDropsTheNodes) {
  TVX_REQUIRE_NATIVE_HOOKS();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\TvxPlatformSystemTest\\Reset"), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_TRUE(nodes::Add(kNode));
  // The key opened above stays open across the reset. Its handle must then report a deleted key
  // but still close normally.
  nodes::ResetRegistry();
  EXPECT_FALSE(tvx::test::KeyExists(HKEY_CURRENT_USER, OLESTR("Software\\TvxPlatformSystemTest")));
  // The reset removes what the test added, while the standard Classes keys are there afterwards.
  EXPECT_TRUE(tvx::test::KeyExists(HKEY_CURRENT_USER, OLESTR("Software\\Classes")));
  EXPECT_TRUE(tvx::test::KeyExists(HKEY_LOCAL_MACHINE, OLESTR("Software\\Classes")));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  HKEY remote = nullptr;
  EXPECT_EQ(RegConnectRegistryW(kNode, HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
}

}  // namespace
