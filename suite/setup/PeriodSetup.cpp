/*
 * Creates the period table and writes one period by id with its first and last day. A non-positive
 * id, or a range that ends before it starts, is refused before anything is written.
 */
#include "Suite/PeriodSetup.h"

#include "SetupStatements.h"
#include "ado/Ado.h"
#include "com/Error.h"

namespace suite {

void CreatePeriodSchema(const std::string& connectionString) {
  RunStatements(connectionString, {"CREATE TABLE IF NOT EXISTS HALVEXPERIOD (PERIODID INTEGER NOT NULL, STARTDATE "
                                   "TIMESTAMP NOT NULL, ENDDATE TIMESTAMP NOT NULL, PRIMARY KEY (PERIODID))"});
}

void SetPeriod(const std::string& connectionString, int32_t periodId, com::Date firstDay, com::Date lastDay) {
  if (periodId <= 0) com::Raise(com::err::InvalidCall, "", "A period identifier must be greater than 0");
  // Only the date parts are compared, so a one-day period (first day equal to last day) passes,
  // and times of day never decide the order.
  if (lastDay.DateOnly().value < firstDay.DateOnly().value)
    com::Raise(com::err::InvalidCall, "", "A period cannot end before it starts");
  const std::string id = std::to_string(periodId);
  // Both bounds are written in the same DateOnly form that was checked, so the stored range is the
  // validated one. Any earlier row for the id is replaced.
  RunStatements(connectionString,
                {"DELETE FROM HALVEXPERIOD WHERE PERIODID = " + id,
                 "INSERT INTO HALVEXPERIOD (PERIODID, STARTDATE, ENDDATE) VALUES (" + id + ", " +
                     ado::FormatDateLiteral(firstDay.DateOnly()) + ", " + ado::FormatDateLiteral(lastDay.DateOnly()) +
                     ")"});
}

}  // namespace suite
