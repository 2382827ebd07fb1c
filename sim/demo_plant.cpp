// The demo plant's items and their deterministic history.
#include "sim/demo_plant.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "hda/hda_codes.h"

namespace tvx::sim {

namespace {

using namespace demo;

// Durations are in ticks, so they can be added to the demo's times directly.
constexpr ULONGLONG kSecond = kTicksPerSecond;
constexpr ULONGLONG kMinute = 60 * kSecond;
constexpr ULONGLONG kHour = 60 * kMinute;
constexpr ULONGLONG kDay = 24 * kHour;
constexpr double kPi = 3.14159265358979323846;

constexpr DWORD kGood = hda::OPC_QUALITY_GOOD;
constexpr DWORD kUncertain = hda::OPC_QUALITY_UNCERTAIN;
constexpr DWORD kBad = hda::OPC_QUALITY_BAD;
constexpr DWORD kBadSensorFailure = hda::OPC_QUALITY_BAD | 0x10;
constexpr DWORD kUncertainSubnormal = hda::OPC_QUALITY_UNCERTAIN | 0x18;

// A repeatable jitter in [-0.5, 0.5) for sample k of a series.
double Jitter(ULONGLONG k, ULONGLONG seed) noexcept {
  // Multiplying k and the seed by large odd constants before the XOR gives neighbouring samples
  // and different series different bit patterns; the shifts and the second product then mix the
  // high bits into the low ones that the remainder depends on. Unsigned arithmetic wraps, and no
  // generator state is kept, so a sample has the same jitter on every run whatever the order of
  // calls. A remainder of 0 gives -0.5, one of 99999 gives 0.49999.
  ULONGLONG x = (k + 1) * 0x9E3779B97F4A7C15ULL ^ (seed * 0xBF58476D1CE4E5B9ULL);
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  return static_cast<double>(x % 100000) / 100000.0 - 0.5;
}

// One daily cycle: a sine of period one day, 0 at midnight UTC.
double Daily(ULONGLONG time) noexcept {
  // `time` must not lie before kDemoStart, as the unsigned difference would wrap. A quarter of a
  // day gives 1, three quarters give -1. Callers shift the phase by adding hours to the time,
  // never by subtracting.
  return std::sin(2 * kPi * static_cast<double>((time - kDemoStart) % kDay) / kDay);
}

// Rounds to the nearest multiple of `step`, halves away from zero: 219.037 with step 0.01 becomes
// 219.04, as near as a double holds it.
double Round(double value, double step) noexcept { return std::round(value / step) * step; }

// One row of the item table in Build. The texts are only pointed to, which suits literals and
// constants; AttributesOf copies them into the item's own strings.
struct Spec {
  const OLECHAR* id;
  VARTYPE type;
  const OLECHAR* description;
  const OLECHAR* units;
  double minimum;  // NaN: not given
  double maximum;
  bool stepped;
  bool readOnly;
};

// Zero is a real limit for many items, so a missing one needs a value of its own. NaN is unequal
// even to itself and has to be tested with std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A limit given as NaN leaves the attribute without a value, so that a browse filter on the normal
// range does not match the item. `archiving` is not set here and keeps its default.
ItemAttributes AttributesOf(const Spec& spec) {
  ItemAttributes attributes;
  attributes.dataType = spec.type;
  attributes.description = spec.description;
  attributes.engUnits = spec.units;
  if (!std::isnan(spec.minimum)) attributes.normalMinimum = spec.minimum;
  if (!std::isnan(spec.maximum)) attributes.normalMaximum = spec.maximum;
  attributes.stepped = spec.stepped;
  attributes.readOnly = spec.readOnly;
  return attributes;
}

// Values every `period` over the demo days, from value(k, time) and quality(k, time).
std::vector<StoredValue> Sampled(ULONGLONG period, const std::function<double(ULONGLONG, ULONGLONG)>& value,
                                 const std::function<DWORD(ULONGLONG, ULONGLONG)>& quality) {
  std::vector<StoredValue> values;
  // The end is exclusive: sample 0 lies at kDemoStart and the last one a period before kDemoEnd. A
  // period of one minute gives 1440 values a day.
  const ULONGLONG count = (kDemoEnd - kDemoStart) / period;
  values.reserve(count);
  for (ULONGLONG k = 0; k < count; ++k) {
    const ULONGLONG time = kDemoStart + k * period;
    values.push_back({time, HistoryValue::Number(value(k, time)), quality(k, time)});
  }
  return values;
}

// The parameters are there to fit the quality function that Sampled calls.
DWORD AlwaysGood(ULONGLONG, ULONGLONG) noexcept { return kGood; }

// True within [from, from + length) of demo day `day`.
bool Within(ULONGLONG time, ULONGLONG day, ULONGLONG from, ULONGLONG length) noexcept {
  // Days count from 0, so day 1 is the second demo day. The end is exclusive: a window of 30
  // minutes over one-minute samples covers 30 of them.
  const ULONGLONG start = kDemoStart + day * kDay + from;
  return time >= start && time < start + length;
}

// A stepped Boolean that changes every `period`, starting with `first`.
std::vector<StoredValue> Toggling(ULONGLONG period, ULONGLONG offset, bool first) {
  // Each value differs from the one before, so only changes are stored. With an offset, the item
  // has no value until kDemoStart + offset.
  std::vector<StoredValue> values;
  bool state = first;
  for (ULONGLONG time = kDemoStart + offset; time < kDemoEnd; time += period) {
    values.push_back({time, HistoryValue::Boolean(state), kGood});
    state = !state;
  }
  return values;
}

// A sine between 50 and 150 with a period of one hour, plus a sawtooth of 0 to 0.75 that repeats
// every 7 samples. Sample 900 is at the crest: 150 + (900 % 7 = 4) * 0.125 = 150.5. The sine is
// computed once for its 3600 phases and then looked up, so the long loop does no trigonometry.
std::vector<StoredValue> BenchSignal() {
  // Built in place: this runs once per process, and the item is large.
  std::vector<StoredValue> values(kBenchSignalCount);
  double wave[3600];
  for (int i = 0; i < 3600; ++i) wave[i] = 100.0 + 50.0 * std::sin(2 * kPi * i / 3600.0);
  StoredValue* value = values.data();
  ULONGLONG time = kDemoStart;
  for (size_t k = 0; k < kBenchSignalCount; ++k, ++value, time += kSecond) {
    value->time = time;
    value->value.SetNumber(wave[k % 3600] + static_cast<double>(k % 7) * 0.125);
    // The last sample of every thousand is uncertain: k = 999, 1999 and so on.
    value->quality = k % 1000 == 999 ? kUncertain : kGood;
  }
  return values;
}

// One mode every two hours from a cycle of six, so the cycle takes 12 hours: Stopped at 0 h,
// Starting at 2 h, Running at 4 h. The value at k = 20, 40 hours after the start, is a "Running"
// with uncertain quality.
std::vector<StoredValue> TurbineModes() {
  static const OLECHAR* const kCycle[] = {OLESTR("Stopped"), OLESTR("Starting"),
                                          OLESTR("Running"), OLESTR("Running at \"full\" load"),
                                          OLESTR("Running"), OLESTR("Cooldown")};
  std::vector<StoredValue> values;
  ULONGLONG k = 0;
  for (ULONGLONG time = kDemoStart; time < kDemoEnd; time += 2 * kHour, ++k) {
    // Repeated texts are stored once each: a stepped item stores only changes.
    const OLECHAR* text = kCycle[k % 6];
    if (!values.empty() && *values.back().value.AsText() == text) continue;
    values.push_back({time, HistoryValue::Text(text), k == 20 ? kUncertain : kGood});
  }
  return values;
}

// The count rises at 2 h and 14 h of each demo day, the times at which TurbineModes enters
// "Starting". A change to the length or order of that cycle needs a matching change here.
std::vector<StoredValue> StartCounts() {
  std::vector<StoredValue> values;
  LONG count = 140;
  for (ULONGLONG time = kDemoStart + 2 * kHour; time < kDemoEnd; time += 12 * kHour) {
    // The value goes through a VARIANT so that it is made from a VT_I4, the type the item
    // declares, where Number would take a double. A VT_I4 owns nothing, so no VariantClear is
    // needed.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = count++;
    HistoryValue value;
    HistoryValue::FromVariant(v, &value);
    values.push_back({time, std::move(value), kGood});
  }
  return values;
}

// Three notes a day, at 6, 14 and 22 h; the six texts repeat every two days.
std::vector<StoredValue> OperatorNotes() {
  static const OLECHAR* const kNotes[] = {
      OLESTR("Night shift: all quiet"), OLESTR("Day shift: burner inspection"),
      OLESTR("Late shift: tank 2 inlet checked"), OLESTR("Day shift: pump 2 on standby"),
      OLESTR("Night shift: grid frequency dip, see log"), OLESTR("Day shift: nothing to report")};
  std::vector<StoredValue> values;
  ULONGLONG k = 0;
  for (ULONGLONG time = kDemoStart + 6 * kHour; time < kDemoEnd; time += 8 * kHour, ++k)
    values.push_back({time, HistoryValue::Text(kNotes[k % 6]), kGood});
  return values;
}

// One value at the start of each day, rising by 0.001: 1.0, 1.001, 1.002.
std::vector<StoredValue> Calibrations() {
  std::vector<StoredValue> values;
  for (ULONGLONG day = 0; day < kDemoDays; ++day)
    values.push_back({kDemoStart + day * kDay, HistoryValue::Number(1.0 + 0.001 * day), kGood});
  return values;
}

// One value at the middle of each day: 10, 20, 30 and so on. The 40 of day 3 is bad.
std::vector<StoredValue> Sparse() {
  std::vector<StoredValue> values;
  for (ULONGLONG day = 0; day < kDemoDays; ++day)
    values.push_back({kDemoStart + day * kDay + 12 * kHour,
                      HistoryValue::Number(static_cast<double>(10 * (day + 1))),
                      day == 3 ? kBad : kGood});
  return values;
}

// A few edits made after loading, with their log entries, so that the modification log and the
// annotations have something to show.
void LogDemoEdits(const std::function<ItemHistory&(const OLECHAR*)>& history) {
  // The edits are dated an hour after the demo data ends, and each later group of edits a minute
  // after the one before.
  const ULONGLONG editTime = kDemoEnd + kHour;
  const SharedText demoUser{OleString(kDemoUser)};
  {
    // Two replaced values of the boiler temperature: the log keeps the superseded ones.
    ItemHistory& boiler = history(kBoilerTemperature);
    for (ULONGLONG at : {kDemoStart + 1 * kDay + 10 * kHour, kDemoStart + 2 * kDay + 14 * kHour}) {
      // The item has a value every minute and both times fall on one: indexes 1440 + 600 = 2040
      // and 2880 + 840 = 3720. The time must be one that is stored, as the entry found is changed
      // without comparing its time.
      StoredValue& stored = boiler.values[boiler.LowerBound(at)];
      double old = 0;
      stored.value.ToDouble(&old);
      // The log entry has to be made before the value is overwritten below, since it records the
      // old value and quality. The stored quality and time stay as they were.
      boiler.modifications.push_back(
          {at, stored.value, stored.quality, editTime, hda::OPCHDA_REPLACE, demoUser});
      stored.value = HistoryValue::Number(Round(old + 5.0, 0.01));
    }
    boiler.annotations.push_back({kDemoStart + 1 * kDay + 10 * kHour,
                                  OLESTR("Value corrected after sensor recalibration"), editTime,
                                  demoUser});
    boiler.annotations.push_back({kDemoStart + 3 * kDay + 6 * kHour,
                                  OLESTR("Burner inspection"), editTime, demoUser});
  }
  {
    // A value inserted between two samples of tank 1's level.
    ItemHistory& tank = history(kTank1Level);
    // Samples are ten minutes apart, so this falls between 00:00 and 00:10 of day 2. Inserting at
    // the lower bound, index 2 * 144 + 1 = 289, keeps the times ascending.
    const ULONGLONG at = kDemoStart + 2 * kDay + 5 * kMinute;
    const StoredValue inserted{at, HistoryValue::Number(55.5), kGood};
    tank.values.insert(tank.values.begin() + static_cast<std::ptrdiff_t>(tank.LowerBound(at)),
                       inserted);
    tank.modifications.push_back(
        {at, inserted.value, inserted.quality, editTime + kMinute, hda::OPCHDA_INSERT, demoUser});
  }
  {
    // A sample of the vibration deleted.
    ItemHistory& vibration = history(kTurbineVibration);
    const ULONGLONG at = kDemoStart + 4 * kDay;
    const size_t index = vibration.LowerBound(at);
    // Logged before the erase, after which `index` would name the following sample. The deleted
    // one is number 4 * 1440 = 5760, exactly at the start of day 4.
    vibration.modifications.push_back({at, vibration.values[index].value,
                                       vibration.values[index].quality, editTime + 2 * kMinute,
                                       hda::OPCHDA_DELETE, demoUser});
    vibration.values.erase(vibration.values.begin() + static_cast<std::ptrdiff_t>(index));
  }
  {
    // Annotates the first "Starting" value of TurbineModes; the note itself is dated an hour
    // earlier and carries another user name than the edits above.
    ItemHistory& mode = history(kTurbineMode);
    mode.annotations.push_back({kDemoStart + 2 * kHour, OLESTR("Planned start after maintenance"),
                                kDemoStart + kHour, SharedText(OleString(OLESTR("shift-lead")))});
  }
}

// Puts the plant together in a fixed order: the table of attributes, one series per row, the edits
// on those series, and last the items, which take the series over.
LoadedHistory Build() {
  // Rows and the `histories` pushed below are matched by position alone. A row added, removed or
  // moved here needs the same change there, or items get each other's values.
  const Spec specs[] = {
      {kBoilerTemperature, VT_R8, OLESTR("Boiler water temperature"), OLESTR("degC"), 20, 400, false, false},
      {kBoilerPressure, VT_R8, OLESTR("Boiler drum pressure"), OLESTR("bar"), 0, 40, false, false},
      {kBoilerBurnerOn, VT_BOOL, OLESTR("Burner running"), OLESTR(""), kNone, kNone, true, false},
      {kBoilerFlowRate, VT_R8, OLESTR("Feed water flow"), OLESTR("m3/h"), 0, 120, false, false},
      {kTurbineSpeed, VT_R8, OLESTR("Turbine shaft speed"), OLESTR("rpm"), 0, 3600, false, false},
      {kTurbinePower, VT_R8, OLESTR("Generated power"), OLESTR("MW"), 0, 25, false, false},
      {kTurbineMode, VT_BSTR, OLESTR("Operating mode"), OLESTR(""), kNone, kNone, true, false},
      {kTurbineVibration, VT_R8, OLESTR("Bearing vibration"), OLESTR("mm/s"), 0, 7.1, false, false},
      {kTurbineStartCount, VT_I4, OLESTR("Starts since commissioning"), OLESTR(""), kNone, kNone, true, false},
      {kTank1Level, VT_R8, OLESTR("Tank 1 level"), OLESTR("%"), 0, 100, false, false},
      {kTank1Temperature, VT_R8, OLESTR("Tank 1 temperature"), OLESTR("degC"), 0, 90, false, false},
      {kTank1InletOpen, VT_BOOL, OLESTR("Tank 1 inlet valve open"), OLESTR(""), kNone, kNone, true, false},
      {kTank2Level, VT_R8, OLESTR("Tank 2 level"), OLESTR("%"), 0, 100, false, false},
      {kTank2Temperature, VT_R8, OLESTR("Tank 2 temperature"), OLESTR("degC"), 0, 90, false, false},
      {kTank2InletOpen, VT_BOOL, OLESTR("Tank 2 inlet valve open"), OLESTR(""), kNone, kNone, true, false},
      {kPump1Running, VT_BOOL, OLESTR("Cooling pump 1 running"), OLESTR(""), kNone, kNone, true, false},
      {kPump1Current, VT_R8, OLESTR("Cooling pump 1 motor current"), OLESTR("A"), 0, 60, false, false},
      {kPump2Running, VT_BOOL, OLESTR("Cooling pump 2 running"), OLESTR(""), kNone, kNone, true, false},
      {kPump2Current, VT_R8, OLESTR("Cooling pump 2 motor current"), OLESTR("A"), 0, 60, false, false},
      {kCoolingSupplyTemperature, VT_R8, OLESTR("Cooling water supply temperature"), OLESTR("degC"), 5, 30, false, false},
      {kCoolingReturnTemperature, VT_R8, OLESTR("Cooling water return temperature"), OLESTR("degC"), 10, 45, false, false},
      {kGridFrequency, VT_R8, OLESTR("Grid frequency"), OLESTR("Hz"), 49.8, 50.2, false, false},
      {kGridVoltage, VT_R8, OLESTR("Grid voltage"), OLESTR("kV"), 10.5, 11.5, false, false},
      {kSiteAmbientTemperature, VT_R8, OLESTR("Outside air temperature"), OLESTR("degC"), -20, 40, false, false},
      {kSiteCalibration, VT_R8, OLESTR("Calibration factor (read-only)"), OLESTR(""), 0.9, 1.1, true, true},
      {kSiteOperatorNote, VT_BSTR, OLESTR("Shift log entry"), OLESTR(""), kNone, kNone, true, false},
      {kBenchSignal, VT_R8, OLESTR("Benchmark signal, one value a second"), OLESTR(""), 50, 150, false, false},
      {kBenchSparse, VT_R8, OLESTR("One value a day"), OLESTR(""), kNone, kNone, false, false},
      {kBenchEmpty, VT_R8, OLESTR("An item without history"), OLESTR(""), kNone, kNone, false, false},
  };

  // Uncertain from 03:00 to 04:00 of day 1 and a sensor failure from 20:00 to 21:00 of day 5. The
  // values run on through both windows; only the quality changes.
  auto boilerQuality = [](ULONGLONG, ULONGLONG t) -> DWORD {
    if (Within(t, 1, 3 * kHour, kHour)) return kUncertain;
    if (Within(t, 5, 20 * kHour, kHour)) return kBadSensorFailure;
    return kGood;
  };
  // The bad windows are tested first, so they win over the uncertain mark that falls on every 97th
  // sample, beginning with k = 0.
  auto vibrationQuality = [](ULONGLONG k, ULONGLONG t) -> DWORD {
    if (Within(t, 2, 8 * kHour, 30 * kMinute) || Within(t, 6, 0, 2 * kHour)) return kBad;
    return k % 97 == 0 ? kUncertainSubnormal : kGood;
  };
  auto level = [](ULONGLONG seed) {
    // The seed is captured by value because the returned function outlives this call. It picks the
    // jitter and also moves the daily wave forward by that many hours: with seed 7 the crest comes
    // at 23 h instead of 6 h. Values stay within 50 plus or minus 31, inside the item's range of 0
    // to 100.
    return [seed](ULONGLONG k, ULONGLONG t) {
      return Round(50 + 30 * Daily(t + seed * kHour) + 2 * Jitter(k, seed), 0.1);
    };
  };
  auto around = [](double base, double swing, double noise, ULONGLONG seed, double step) {
    // `noise` is the full width of the jitter, so half of it goes each way: the boiler
    // temperature, with 250, 30 and 2, stays between 219 and 281. Captured by value for the same
    // reason as in `level`.
    return [=](ULONGLONG k, ULONGLONG t) {
      return Round(base + swing * Daily(t + seed * kHour) + noise * Jitter(k, seed), step);
    };
  };

  std::vector<std::vector<StoredValue>> histories;
  histories.push_back(Sampled(kMinute, around(250, 30, 2, 1, 0.01), boilerQuality));
  histories.push_back(Sampled(kMinute, around(28, 3, 0.4, 2, 0.01), AlwaysGood));
  histories.push_back(Toggling(45 * kMinute, 0, true));
  histories.push_back(Sampled(5 * kMinute, around(80, 20, 3, 3, 0.1), AlwaysGood));
  histories.push_back(Sampled(kMinute, around(3000, 300, 10, 4, 1), AlwaysGood));
  histories.push_back(Sampled(kMinute, around(18, 5, 0.5, 5, 0.01), AlwaysGood));
  histories.push_back(TurbineModes());
  histories.push_back(Sampled(kMinute, around(3, 1, 0.6, 6, 0.01), vibrationQuality));
  histories.push_back(StartCounts());
  histories.push_back(Sampled(10 * kMinute, level(7), AlwaysGood));
  histories.push_back(Sampled(10 * kMinute, around(60, 10, 1, 8, 0.1), AlwaysGood));
  // First value false at 00:20, then true at 03:20, and so on every three hours.
  histories.push_back(Toggling(3 * kHour, 20 * kMinute, false));
  histories.push_back(Sampled(10 * kMinute, level(9), AlwaysGood));
  histories.push_back(Sampled(10 * kMinute, around(55, 8, 1, 10, 0.1), AlwaysGood));
  histories.push_back(Toggling(4 * kHour, 50 * kMinute, true));
  histories.push_back(Toggling(6 * kHour, 0, true));
  histories.push_back(Sampled(kMinute, around(42, 4, 1, 11, 0.01), AlwaysGood));
  histories.push_back(Toggling(6 * kHour, 3 * kHour, false));
  histories.push_back(Sampled(kMinute, around(40, 5, 1, 12, 0.01), AlwaysGood));
  histories.push_back(Sampled(5 * kMinute, around(15, 4, 0.3, 13, 0.1), AlwaysGood));
  histories.push_back(Sampled(5 * kMinute, around(25, 5, 0.3, 14, 0.1), AlwaysGood));
  histories.push_back(Sampled(10 * kSecond, around(50, 0.03, 0.04, 15, 0.001),
                              [](ULONGLONG, ULONGLONG t) -> DWORD {
                                // Five minutes at one value every ten seconds: 30 uncertain
                                // samples.
                                return Within(t, 4, 2 * kHour, 5 * kMinute) ? kUncertain : kGood;
                              }));
  histories.push_back(Sampled(kMinute, around(11, 0.2, 0.05, 16, 0.001), AlwaysGood));
  histories.push_back(Sampled(kHour, around(8, 6, 1.5, 17, 0.1), AlwaysGood));
  histories.push_back(Calibrations());
  histories.push_back(OperatorNotes());
  histories.push_back(BenchSignal());
  histories.push_back(Sparse());
  // The item without history still needs its entry, as the loop below reads one series for every
  // row.
  histories.push_back({});

  LoadedHistory loaded;
  std::vector<ItemHistory> itemHistories(std::size(specs));
  for (size_t i = 0; i < std::size(specs); ++i) itemHistories[i].values = std::move(histories[i]);
  // Compares the IDs as strings, not as pointers, and returns a reference, so that the edits reach
  // the entry itself.
  auto historyOf = [&](const OLECHAR* id) -> ItemHistory& {
    for (size_t i = 0; i < std::size(specs); ++i)
      if (OleString(specs[i].id) == id) return itemHistories[i];
    return itemHistories[0];  // every ID asked for is in the list
  };
  // Has to come after the values are in place, as the edits look them up, and before the items are
  // made, which moves the histories away.
  LogDemoEdits(historyOf);

  loaded.items.reserve(std::size(specs));
  for (size_t i = 0; i < std::size(specs); ++i)
    loaded.items.push_back(std::make_unique<HistoryItem>(OleString(specs[i].id), AttributesOf(specs[i]),
                                                         std::move(itemHistories[i])));
  return loaded;
}

}  // namespace

// Being noexcept, it must let no exception out: a failure to build comes back as a LoadedHistory
// with `failed` set and no items.
LoadedHistory BuildDemoPlant() noexcept {
  try {
    return Build();
  } catch (...) {
    LoadedHistory failed;
    // Set before the message, because storing the text can itself throw when memory is short. The
    // caller then still sees the failure, with an empty message at worst.
    failed.failed = true;
    try {
      failed.error = OLESTR("built-in demo plant: out of memory");
    } catch (...) {
    }
    return failed;
  }
}

}  // namespace tvx::sim
