/*
 * Decides which locales a session may use and looks up the error texts, in English and German, in
 * one constant table. SetLocaleID lets a locale through only if IsAvailableLocale accepts it, and
 * GetErrorString passes the session's locale on to ErrorText, which finds the row by code and the
 * column by locale. Nothing is allocated or changed here, so no lock is needed. The texts are
 * string literals, which GetErrorString copies into task memory for the client.
 */
#include "sim/sim_locales.h"

#include <olectl.h>

#include "hda/hda_codes.h"

namespace tvx::sim {

namespace {

// One code with its text in each offered locale. A locale added to kAvailableLocales also needs a
// column here and a case in ErrorText, which would otherwise answer it in English.
struct ErrorTextRow {
  // Matched by exact value, success codes included. A code must have one row only, as the search
  // stops at the first and a second would never be seen.
  HRESULT code;
  // Points to a literal in the module: never to be freed, and valid only while the module is
  // loaded.
  LPCOLESTR english;
  LPCOLESTR german;
};

// Every code the sample historian returns, from any of its interfaces.
const ErrorTextRow kErrorTexts[] = {
    {S_OK, OLESTR("The operation succeeded."), OLESTR("Der Vorgang war erfolgreich.")},
    {S_FALSE, OLESTR("The operation succeeded for some items only."),
     OLESTR("Der Vorgang war nur für einige Elemente erfolgreich.")},
    {E_FAIL, OLESTR("The operation failed."), OLESTR("Der Vorgang ist fehlgeschlagen.")},
    {E_INVALIDARG, OLESTR("An argument is not valid."), OLESTR("Ein Argument ist ungültig.")},
    {E_OUTOFMEMORY, OLESTR("Not enough memory."), OLESTR("Nicht genügend Speicher.")},
    {E_NOTIMPL, OLESTR("The operation is not supported."),
     OLESTR("Der Vorgang wird nicht unterstützt.")},
    {E_POINTER, OLESTR("A required pointer is null."), OLESTR("Ein benötigter Zeiger ist null.")},
    {E_NOINTERFACE, OLESTR("The interface is not supported."),
     OLESTR("Die Schnittstelle wird nicht unterstützt.")},
    {DISP_E_BADVARTYPE, OLESTR("The value type is not supported."),
     OLESTR("Der Werttyp wird nicht unterstützt.")},
    {CONNECT_E_NOCONNECTION, OLESTR("There is no such connection."),
     OLESTR("Diese Verbindung besteht nicht.")},
    {hda::OPC_E_INVALIDHANDLE, OLESTR("The item handle is not valid."),
     OLESTR("Das Element-Handle ist ungültig.")},
    {hda::OPC_E_BADRIGHTS, OLESTR("The item's history cannot be changed."),
     OLESTR("Der Verlauf des Elements kann nicht geändert werden.")},
    {hda::OPC_E_UNKNOWNITEMID, OLESTR("The item ID is not known to the historian."),
     OLESTR("Die Element-ID ist dem Historian nicht bekannt.")},
    {hda::OPC_E_INVALIDITEMID, OLESTR("The item ID is not valid."),
     OLESTR("Die Element-ID ist ungültig.")},
    {hda::OPC_E_INVALIDFILTER, OLESTR("The filter is not valid."),
     OLESTR("Der Filter ist ungültig.")},
    {hda::OPC_E_MAXEXCEEDED, OLESTR("The maximum number of values was exceeded."),
     OLESTR("Die Höchstzahl an Werten wurde überschritten.")},
    {hda::OPC_S_NODATA, OLESTR("There is no data in the time range."),
     OLESTR("Im Zeitbereich liegen keine Daten vor.")},
    {hda::OPC_S_MOREDATA, OLESTR("There is more data than was returned."),
     OLESTR("Es liegen mehr Daten vor als geliefert.")},
    {hda::OPC_E_INVALIDAGGREGATE, OLESTR("The aggregate is not valid."),
     OLESTR("Das Aggregat ist ungültig.")},
    {hda::OPC_S_CURRENTVALUE, OLESTR("The value was taken from the current value."),
     OLESTR("Der Wert stammt aus dem aktuellen Wert.")},
    {hda::OPC_S_EXTRADATA, OLESTR("Extra data was returned."),
     OLESTR("Es wurden zusätzliche Daten geliefert.")},
    {hda::OPC_W_NOFILTER, OLESTR("The filter was not applied."),
     OLESTR("Der Filter wurde nicht angewendet.")},
    {hda::OPC_E_UNKNOWNATTRID, OLESTR("The attribute ID is not known."),
     OLESTR("Die Attribut-ID ist nicht bekannt.")},
    {hda::OPC_E_NOT_AVAIL, OLESTR("The value is not available."),
     OLESTR("Der Wert ist nicht verfügbar.")},
    {hda::OPC_E_INVALIDDATATYPE, OLESTR("The data type is not valid for the item."),
     OLESTR("Der Datentyp ist für das Element ungültig.")},
    {hda::OPC_E_DATAEXISTS, OLESTR("A value already exists at this time."),
     OLESTR("Zu diesem Zeitpunkt besteht bereits ein Wert.")},
    {hda::OPC_E_INVALIDATTRID, OLESTR("The attribute ID is not valid."),
     OLESTR("Die Attribut-ID ist ungültig.")},
    {hda::OPC_E_NODATAEXISTS, OLESTR("There is no value at this time."),
     OLESTR("Zu diesem Zeitpunkt besteht kein Wert.")},
    {hda::OPC_S_INSERTED, OLESTR("The value was inserted."),
     OLESTR("Der Wert wurde eingefügt.")},
    {hda::OPC_S_REPLACED, OLESTR("The value was replaced."),
     OLESTR("Der Wert wurde ersetzt.")},
};

}  // namespace

// Compares the whole LCID, with no fallback to the primary language: 0x0407 is accepted, but
// 0x0807, Swiss German, is not.
bool IsAvailableLocale(LCID lcid) noexcept {
  for (LCID available : kAvailableLocales)
    if (available == lcid) return true;
  return false;
}

// Picks the German column for kLocaleGerman and the English one for every other value, without
// checking it. E_FAIL with 0x0407 gives "Der Vorgang ist fehlgeschlagen.", with 0x0409 "The
// operation failed."
LPCOLESTR ErrorText(HRESULT code, LCID lcid) noexcept {
  for (const ErrorTextRow& row : kErrorTexts)
    if (row.code == code) return lcid == kLocaleGerman ? row.german : row.english;
  // GetErrorString turns this null into E_INVALIDARG, so a code newly returned by the historian
  // needs its row in the table before clients can get a text for it.
  return nullptr;
}

}  // namespace tvx::sim
