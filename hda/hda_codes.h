// The result codes, quality bits, edit types and catalogue numbers of the HDA interfaces, as the
// sample historian returns them and as the tests expect them. One definition each, for the DLL,
// the sample historian and the tests.
#pragma once

#include <windows.h>

namespace tvx::hda {

// ---- Result codes ----
// Item and handle errors shared with the other OPC interfaces.
constexpr HRESULT OPC_E_INVALIDHANDLE = static_cast<HRESULT>(0xC0040001L);
constexpr HRESULT OPC_E_BADTYPE = static_cast<HRESULT>(0xC0040004L);
constexpr HRESULT OPC_E_BADRIGHTS = static_cast<HRESULT>(0xC0040006L);
constexpr HRESULT OPC_E_UNKNOWNITEMID = static_cast<HRESULT>(0xC0040007L);
constexpr HRESULT OPC_E_INVALIDITEMID = static_cast<HRESULT>(0xC0040008L);
constexpr HRESULT OPC_E_INVALIDFILTER = static_cast<HRESULT>(0xC0040009L);

// Codes of the historical data interfaces.
constexpr HRESULT OPC_E_MAXEXCEEDED = static_cast<HRESULT>(0xC0041001L);
constexpr HRESULT OPC_S_NODATA = static_cast<HRESULT>(0x40041002L);
constexpr HRESULT OPC_S_MOREDATA = static_cast<HRESULT>(0x40041003L);
constexpr HRESULT OPC_E_INVALIDAGGREGATE = static_cast<HRESULT>(0xC0041004L);
constexpr HRESULT OPC_S_CURRENTVALUE = static_cast<HRESULT>(0x40041005L);
constexpr HRESULT OPC_S_EXTRADATA = static_cast<HRESULT>(0x40041006L);
constexpr HRESULT OPC_W_NOFILTER = static_cast<HRESULT>(0x80041007L);
constexpr HRESULT OPC_E_UNKNOWNATTRID = static_cast<HRESULT>(0xC0041008L);
constexpr HRESULT OPC_E_NOT_AVAIL = static_cast<HRESULT>(0xC0041009L);
constexpr HRESULT OPC_E_INVALIDDATATYPE = static_cast<HRESULT>(0xC004100AL);
constexpr HRESULT OPC_E_DATAEXISTS = static_cast<HRESULT>(0xC004100BL);
constexpr HRESULT OPC_E_INVALIDATTRID = static_cast<HRESULT>(0xC004100CL);
constexpr HRESULT OPC_E_NODATAEXISTS = static_cast<HRESULT>(0xC004100DL);
constexpr HRESULT OPC_S_INSERTED = static_cast<HRESULT>(0x4004100EL);
constexpr HRESULT OPC_S_REPLACED = static_cast<HRESULT>(0x4004100FL);

// ---- Qualities ----
// The low word is the quality of the value itself; the high word says how the historian came by
// it.
constexpr DWORD OPC_QUALITY_BAD = 0x00;
constexpr DWORD OPC_QUALITY_UNCERTAIN = 0x40;
constexpr DWORD OPC_QUALITY_GOOD = 0xC0;
constexpr DWORD OPC_QUALITY_MASK = 0xC0;

constexpr DWORD OPCHDA_EXTRADATA = 0x00010000;
constexpr DWORD OPCHDA_INTERPOLATED = 0x00020000;
constexpr DWORD OPCHDA_RAW = 0x00040000;
constexpr DWORD OPCHDA_CALCULATED = 0x00080000;
constexpr DWORD OPCHDA_NOBOUND = 0x00100000;
constexpr DWORD OPCHDA_NODATA = 0x00200000;
constexpr DWORD OPCHDA_DATALOST = 0x00400000;
constexpr DWORD OPCHDA_CONVERSION = 0x00800000;
constexpr DWORD OPCHDA_PARTIAL = 0x01000000;

// ---- Edit types of the modification log ----
constexpr DWORD OPCHDA_INSERT = 1;
constexpr DWORD OPCHDA_REPLACE = 2;
constexpr DWORD OPCHDA_INSERTREPLACE = 3;
constexpr DWORD OPCHDA_DELETE = 4;

// ---- Update and annotation capabilities (QueryCapabilities) ----
constexpr DWORD OPCHDA_INSERTCAP = 0x01;
constexpr DWORD OPCHDA_REPLACECAP = 0x02;
constexpr DWORD OPCHDA_INSERTREPLACECAP = 0x04;
constexpr DWORD OPCHDA_DELETERAWCAP = 0x08;
constexpr DWORD OPCHDA_DELETEATTIMECAP = 0x10;
constexpr DWORD OPCHDA_READANNOTATIONCAP = 0x01;
constexpr DWORD OPCHDA_INSERTANNOTATIONCAP = 0x02;

// ---- Attribute catalogue ----
constexpr DWORD OPCHDA_DATA_TYPE = 1;
constexpr DWORD OPCHDA_DESCRIPTION = 2;
constexpr DWORD OPCHDA_ENG_UNITS = 3;
constexpr DWORD OPCHDA_STEPPED = 4;
constexpr DWORD OPCHDA_ARCHIVING = 5;
constexpr DWORD OPCHDA_NORMAL_MAXIMUM = 11;
constexpr DWORD OPCHDA_NORMAL_MINIMUM = 12;
constexpr DWORD OPCHDA_ITEMID = 13;

// ---- Aggregate catalogue ----
constexpr DWORD OPCHDA_NOAGGREGATE = 0;
constexpr DWORD OPCHDA_INTERPOLATIVE = 1;
constexpr DWORD OPCHDA_TOTAL = 2;
constexpr DWORD OPCHDA_AVERAGE = 3;
constexpr DWORD OPCHDA_TIMEAVERAGE = 4;
constexpr DWORD OPCHDA_COUNT = 5;
constexpr DWORD OPCHDA_STDEV = 6;
constexpr DWORD OPCHDA_MINIMUMACTUALTIME = 7;
constexpr DWORD OPCHDA_MINIMUM = 8;
constexpr DWORD OPCHDA_MAXIMUMACTUALTIME = 9;
constexpr DWORD OPCHDA_MAXIMUM = 10;
constexpr DWORD OPCHDA_START = 11;
constexpr DWORD OPCHDA_END = 12;
constexpr DWORD OPCHDA_DELTA = 13;
constexpr DWORD OPCHDA_VARIANCE = 17;
constexpr DWORD OPCHDA_RANGE = 18;
constexpr DWORD OPCHDA_DURATIONGOOD = 19;
constexpr DWORD OPCHDA_DURATIONBAD = 20;
constexpr DWORD OPCHDA_PERCENTGOOD = 21;
constexpr DWORD OPCHDA_PERCENTBAD = 22;
constexpr DWORD OPCHDA_WORSTQUALITY = 23;

}  // namespace tvx::hda
