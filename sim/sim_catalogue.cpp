/*
 * Holds the historian's fixed lists of attributes and aggregates as constant tables, plus a lookup
 * of an attribute by ID. Each table is paired with a count taken from its own size, so a new row
 * is counted without further edits. Nothing here changes at run time, so the tables can be read
 * from several threads without a lock.
 */
#include "sim/sim_catalogue.h"

#include "hda/hda_codes.h"

namespace tvx::sim {

using namespace tvx::hda;

// Each type must agree with the VARIANT that AttributeValue in sim_read.cpp writes for the same
// ID, for example VT_I2 for the data type and VT_R8 for the limits. A row added here also needs a
// case there, or reading the attribute gives OPC_E_INVALIDATTRID. The header's extern declaration
// gives this const array external linkage.
const AttributeEntry kAttributeCatalogue[] = {
    {OPCHDA_DATA_TYPE, OLESTR("Data Type"), OLESTR("Data type of the item's values"), VT_I2},
    {OPCHDA_DESCRIPTION, OLESTR("Description"), OLESTR("Description of the item"), VT_BSTR},
    {OPCHDA_ENG_UNITS, OLESTR("Eng Units"), OLESTR("Engineering units of the values"), VT_BSTR},
    {OPCHDA_STEPPED, OLESTR("Stepped"), OLESTR("Values hold until the next one"), VT_BOOL},
    {OPCHDA_ARCHIVING, OLESTR("Archiving"), OLESTR("The historian stores the item"), VT_BOOL},
    {OPCHDA_NORMAL_MAXIMUM, OLESTR("Normal Maximum"), OLESTR("Upper limit of the normal range"), VT_R8},
    {OPCHDA_NORMAL_MINIMUM, OLESTR("Normal Minimum"), OLESTR("Lower limit of the normal range"), VT_R8},
    {OPCHDA_ITEMID, OLESTR("ItemID"), OLESTR("The item's ID"), VT_BSTR},
};
// The size is known only in this file: the header declares the array without a bound, so other
// files must loop up to this count.
const size_t kAttributeCount = sizeof kAttributeCatalogue / sizeof kAttributeCatalogue[0];

const AggregateEntry kAggregateCatalogue[] = {
    {OPCHDA_INTERPOLATIVE, OLESTR("Interpolative"), OLESTR("Interpolated value at the start of each interval")},
    {OPCHDA_TOTAL, OLESTR("Total"), OLESTR("Time integral of the values over the interval")},
    {OPCHDA_AVERAGE, OLESTR("Average"), OLESTR("Mean of the raw values in the interval")},
    {OPCHDA_TIMEAVERAGE, OLESTR("Time Average"), OLESTR("Time-weighted mean over the interval")},
    {OPCHDA_COUNT, OLESTR("Count"), OLESTR("Number of raw values in the interval")},
    {OPCHDA_STDEV, OLESTR("Standard Deviation"), OLESTR("Standard deviation of the raw values")},
    {OPCHDA_MINIMUMACTUALTIME, OLESTR("Minimum Actual Time"), OLESTR("Minimum value, at the time it occurred")},
    {OPCHDA_MINIMUM, OLESTR("Minimum"), OLESTR("Minimum value in the interval")},
    {OPCHDA_MAXIMUMACTUALTIME, OLESTR("Maximum Actual Time"), OLESTR("Maximum value, at the time it occurred")},
    {OPCHDA_MAXIMUM, OLESTR("Maximum"), OLESTR("Maximum value in the interval")},
    {OPCHDA_START, OLESTR("Start"), OLESTR("First value in the interval")},
    {OPCHDA_END, OLESTR("End"), OLESTR("Last value in the interval")},
    {OPCHDA_DELTA, OLESTR("Delta"), OLESTR("Last value minus first value in the interval")},
    {OPCHDA_VARIANCE, OLESTR("Variance"), OLESTR("Variance of the raw values in the interval")},
    {OPCHDA_RANGE, OLESTR("Range"), OLESTR("Maximum minus minimum in the interval")},
    {OPCHDA_DURATIONGOOD, OLESTR("Duration Good"), OLESTR("Time with good quality in the interval")},
    {OPCHDA_DURATIONBAD, OLESTR("Duration Bad"), OLESTR("Time with bad quality in the interval")},
    {OPCHDA_PERCENTGOOD, OLESTR("Percent Good"), OLESTR("Share of the interval with good quality")},
    {OPCHDA_PERCENTBAD, OLESTR("Percent Bad"), OLESTR("Share of the interval with bad quality")},
    {OPCHDA_WORSTQUALITY, OLESTR("Worst Quality"), OLESTR("Worst quality of the values in the interval")},
};
const size_t kAggregateCount = sizeof kAggregateCatalogue / sizeof kAggregateCatalogue[0];

// Compares row by row and returns a pointer into the static table, which the caller must not free.
// OPCHDA_STEPPED is found at index 3; an unknown ID passes all eight rows and gives null.
const AttributeEntry* FindAttribute(DWORD id) noexcept {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (kAttributeCatalogue[i].id == id) return &kAttributeCatalogue[i];
  return nullptr;
}

}  // namespace tvx::sim
