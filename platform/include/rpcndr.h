// What widl's generated files expect from the NDR header: the IDL base types, and (for the
// generated _i.c files) IID, CLSID, EXTERN_C and DECLSPEC_SELECTANY.
#pragma once

#include <rpc.h>

#include "platform/idl_types.h"

#ifndef __RPCNDR_H_VERSION__
#define __RPCNDR_H_VERSION__ 475
#endif
