// The sample historian's stored event messages (alarms and conditions): the built-in events of
// the demo plant, or those of a CSV file named by TVXHDASIM_EVENTS, and the search over them.
//
// The events file is UTF-8 CSV, one event per row, with the header
//   Source,Time,ActiveTime,Message,EventType,Category,Severity,ConditionName,SubConditionName,
//   ChangeMask,NewState,Quality,AckRequired,Cookie,ActorID,Attributes
// Times are ISO 8601 UTC with up to seven fraction digits (2026-03-29T00:59:59.5Z); an empty
// ActiveTime is a zero time. Numbers are decimal; AckRequired is true or false. Texts are plain
// or double-quoted ("" inside for a quote); an empty field is a null text, "" an empty one.
// Attributes, the last column, holds the attribute values separated by ';': decimal numbers
// (VT_R8), true or false (VT_BOOL), or double-quoted texts (VT_BSTR); empty for none.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <optional>
#include <string>
#include <vector>

namespace tvx::sim {

using EventText = std::optional<std::basic_string<OLECHAR>>;  // nullopt: a null text

struct EventAttribute {
  enum class Kind { kNumber, kBoolean, kText };
  Kind kind = Kind::kNumber;
  double number = 0.0;
  bool boolean = false;
  std::basic_string<OLECHAR> text;
};

struct StoredEvent {
  EventText source;
  FILETIME time = {};
  FILETIME activeTime = {};
  EventText message;
  DWORD eventType = 0;
  DWORD category = 0;
  DWORD severity = 0;
  EventText conditionName;
  EventText subConditionName;
  WORD changeMask = 0;
  WORD newState = 0;
  WORD quality = 0;
  BOOL ackRequired = FALSE;
  DWORD cookie = 0;
  EventText actorId;
  std::vector<EventAttribute> attributes;
};

// Event types, change bits and state bits of the Alarms and Events standard.
constexpr DWORD kSimpleEvent = 1;
constexpr DWORD kTrackingEvent = 2;
constexpr DWORD kConditionEvent = 4;
constexpr WORD kChangeActiveState = 0x0001;
constexpr WORD kChangeAckState = 0x0002;
constexpr WORD kChangeEnableState = 0x0004;
constexpr WORD kChangeSeverity = 0x0010;
constexpr WORD kChangeMessage = 0x0040;
constexpr WORD kChangeAttribute = 0x0080;
constexpr WORD kStateEnabled = 0x0001;
constexpr WORD kStateActive = 0x0002;
constexpr WORD kStateAcknowledged = 0x0004;

// Search identifiers of a filter.
constexpr DWORD kFilterSource = 1;     // text with * and ? wildcards, any case
constexpr DWORD kFilterMessage = 2;    // text the message contains, any case
constexpr DWORD kFilterSeverity = 3;   // a number: the least severity
constexpr DWORD kFilterCondition = 4;  // the condition name, any case
constexpr DWORD kFilterActor = 5;      // the actor, exactly

constexpr HRESULT kInvalidDataType = static_cast<HRESULT>(0xC004100AL);

struct EventFilter {
  DWORD searchId;
  const VARIANT* value;
  DWORD category;  // 0: any event; otherwise only events of this category
};

// Parses the events file's text (UTF-8, a byte-order mark allowed). On failure *events is empty
// and *problem says where and why ("line 3, column Severity: not a decimal number").
bool ParseEventsCsv(const std::string& utf8, std::vector<StoredEvent>* events, std::basic_string<OLECHAR>* problem);

// Reads and parses the events file at `path` (a narrow path, as fopen takes it). On failure
// *events is empty and *problem says why ("cannot be opened", or where the text is wrong).
bool LoadEventsFile(const char* path, std::vector<StoredEvent>* events, std::basic_string<OLECHAR>* problem);

// The events of the built-in demo plant: eight days of alarm lifecycles, operator actions and
// notices over the demo plant's items, ending at `end` (UTC; the store uses the end of the demo
// plant's history), in time order.
std::vector<StoredEvent> DemoPlantEvents(const FILETIME& end);

// The events of `events` (in time order) inside the range, under the filters, ANDed: ascending
// with start <= t < end, descending with end < t <= start when the start is after the end, the
// single instant when they are equal. At most maxCount (0: no limit). errors receives one code per
// filter: S_OK, E_INVALIDARG for an unknown search identifier, kInvalidDataType for a value of
// the wrong kind; a failed filter is not applied.
void SearchEvents(const std::vector<StoredEvent>& events, const FILETIME& start, const FILETIME& end,
                  DWORD maxCount, const std::vector<EventFilter>& filters, std::vector<HRESULT>* errors,
                  std::vector<const StoredEvent*>* found);

// The historian's events: loaded on first use, from the file TVXHDASIM_EVENTS names or else the
// demo plant's, over the demo plant's eight days of history. A file that cannot be read or parsed loads no events, and the historian's status
// becomes down with a text naming the file, the line and the problem. Never changes afterwards.
class EventStore {
 public:
  static const EventStore& Instance();
  const std::vector<StoredEvent>& events() const noexcept { return events_; }

 private:
  EventStore();
  std::vector<StoredEvent> events_;
};

// Loads the store if that has not happened yet; false when it could not be made (out of memory).
bool LoadEventStore() noexcept;

}  // namespace tvx::sim
