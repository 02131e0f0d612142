#pragma once
// The periods of "HalvexGeneralMTS.Period" live in the common database (connection string "Tircom" of the
// application "VylServer"), one row per period:
//   HALVEXPERIOD (PERIODID INTEGER, STARTDATE TIMESTAMP, ENDDATE TIMESTAMP, PRIMARY KEY (PERIODID))
// A period holds the days from STARTDATE to ENDDATE, both included.
#include <cstdint>
#include <string>

#include "com/Variant.h"

namespace suite {

// Creates the table when it does not exist.
void CreatePeriodSchema(const std::string& connectionString);
// Adds a period, or replaces the one of the same identifier (greater than 0; the days in order).
void SetPeriod(const std::string& connectionString, int32_t periodId, com::Date firstDay, com::Date lastDay);

}  // namespace suite
