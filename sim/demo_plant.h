// The built-in demo plant: what the sample historian holds when no history file is named.
//
// A small plant in a hierarchy of branches, with a deterministic history of eight days, from
// kDemoStart (2026-03-01T00:00:00Z) to kDemoEnd (2026-03-09T00:00:00Z, exclusive). Every process
// builds the same values. Items sampled every `period` seconds have their first value at
// kDemoStart; stepped items store a value only where it changes. Qualities are the 32-bit words
// as stored: 192 (good), 64 (uncertain), 0 (bad) and a few with sub-status bits.
//
// The IDs below are the ones tests and samples refer to; sim/demo_plant.cpp has the full list.
#pragma once

#include <windows.h>

#include "sim/history_store.h"

namespace tvx::sim {

namespace demo {

constexpr ULONGLONG kDemoStart = 134167968000000000ULL;  // 2026-03-01T00:00:00Z
constexpr ULONGLONG kDemoDays = 8;
constexpr ULONGLONG kDemoEnd = kDemoStart + kDemoDays * 86400ULL * kTicksPerSecond;

// Boiler: numeric values every minute; BurnerOn a stepped Boolean.
#define TVX_DEMO_ID(name, text) constexpr const OLECHAR* name = OLESTR(text)
TVX_DEMO_ID(kBoilerTemperature, "Plant.Boiler.Temperature");  // R8 degC, 60 s, an hour uncertain, an hour bad
TVX_DEMO_ID(kBoilerPressure, "Plant.Boiler.Pressure");        // R8 bar, 60 s
TVX_DEMO_ID(kBoilerBurnerOn, "Plant.Boiler.BurnerOn");        // BOOL, stepped, toggles every 45 min
TVX_DEMO_ID(kBoilerFlowRate, "Plant.Boiler.FlowRate");        // R8 m3/h, 300 s
// Turbine.
TVX_DEMO_ID(kTurbineSpeed, "Plant.Turbine.Speed");            // R8 rpm, 60 s
TVX_DEMO_ID(kTurbinePower, "Plant.Turbine.Power");            // R8 MW, 60 s
TVX_DEMO_ID(kTurbineMode, "Plant.Turbine.Mode");              // BSTR, stepped, every 2 h
TVX_DEMO_ID(kTurbineVibration, "Plant.Turbine.Vibration");    // R8 mm/s, 60 s, bad stretches
TVX_DEMO_ID(kTurbineStartCount, "Plant.Turbine.StartCount");  // I4, stepped
// Two tanks.
TVX_DEMO_ID(kTank1Level, "Plant.Tank1.Level");                // R8 %, 600 s
TVX_DEMO_ID(kTank1Temperature, "Plant.Tank1.Temperature");    // R8 degC, 600 s
TVX_DEMO_ID(kTank1InletOpen, "Plant.Tank1.InletOpen");        // BOOL, stepped
TVX_DEMO_ID(kTank2Level, "Plant.Tank2.Level");
TVX_DEMO_ID(kTank2Temperature, "Plant.Tank2.Temperature");
TVX_DEMO_ID(kTank2InletOpen, "Plant.Tank2.InletOpen");
// Cooling, one level deeper.
TVX_DEMO_ID(kPump1Running, "Plant.Cooling.Pump1.Running");    // BOOL, stepped
TVX_DEMO_ID(kPump1Current, "Plant.Cooling.Pump1.Current");    // R8 A, 60 s
TVX_DEMO_ID(kPump2Running, "Plant.Cooling.Pump2.Running");
TVX_DEMO_ID(kPump2Current, "Plant.Cooling.Pump2.Current");
TVX_DEMO_ID(kCoolingSupplyTemperature, "Plant.Cooling.SupplyTemperature");  // R8 degC, 300 s
TVX_DEMO_ID(kCoolingReturnTemperature, "Plant.Cooling.ReturnTemperature");  // R8 degC, 300 s
// Grid.
TVX_DEMO_ID(kGridFrequency, "Plant.Grid.Frequency");          // R8 Hz, 10 s
TVX_DEMO_ID(kGridVoltage, "Plant.Grid.Voltage");              // R8 kV, 60 s
// Site.
TVX_DEMO_ID(kSiteAmbientTemperature, "Plant.Site.AmbientTemperature");  // R8 degC, 3600 s
TVX_DEMO_ID(kSiteCalibration, "Plant.Site.Calibration");      // R8, stepped, read-only, daily
TVX_DEMO_ID(kSiteOperatorNote, "Plant.Site.OperatorNote");    // BSTR, stepped, per shift
// Benchmark and edge-case items.
TVX_DEMO_ID(kBenchSignal, "Plant.Bench.Signal");              // R8, kBenchSignalCount values, 1 s apart
TVX_DEMO_ID(kBenchSparse, "Plant.Bench.Sparse");              // R8, one value a day at noon
TVX_DEMO_ID(kBenchEmpty, "Plant.Bench.Empty");                // R8, no values at all
#undef TVX_DEMO_ID

constexpr size_t kBenchSignalCount = 1000000;
constexpr const OLECHAR* kDemoUser = OLESTR("demo-engineer");

}  // namespace demo

// The demo plant's items with their history, modification log and annotations.
LoadedHistory BuildDemoPlant() noexcept;

}  // namespace tvx::sim
