// Creation of the server object for the class object.
#pragma once

#include <windows.h>
#include <ole2.h>

// Creates a server object and queries it for riid into *ppv. Returns E_OUTOFMEMORY when the
// object cannot be allocated, else the query's result; when the query fails the object is
// destroyed again and *ppv is null.
HRESULT CreateServerObject(REFIID riid, void** ppv);
