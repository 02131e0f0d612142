/*
 * Names, as int32_t constants, the values the layer's objects take and report for cursors, locks,
 * cursor location, state, edit mode, filters, commands, searches, record status and data types. It
 * then gives the error numbers the layer raises and the source names raised with them, as
 * SqliteVfs does with errors::Unspecified and kSourceSQLite. Execute options, record status and
 * field attributes are bit flags that combine. The other groups are single choices, and -1 marks a
 * choice left unspecified where a group has one.
 */
#pragma once
// The data-access layer's enumerations and error numbers, with the values the platform gives them, and the
// one date literal both providers read.
#include <cstdint>
#include <string>

#include "com/Variant.h"

namespace ado {

// CursorTypeEnum
inline constexpr int32_t adOpenUnspecified = -1;
// The unspecified value -1 lies outside 0 to 3, so a cursor type never chosen stays distinct from
// forward-only, which is 0.
inline constexpr int32_t adOpenForwardOnly = 0;
inline constexpr int32_t adOpenKeyset = 1;
inline constexpr int32_t adOpenDynamic = 2;
inline constexpr int32_t adOpenStatic = 3;

// LockTypeEnum
inline constexpr int32_t adLockUnspecified = -1;
// Lock types start at 1, so 0 is no lock type at all.
inline constexpr int32_t adLockReadOnly = 1;
inline constexpr int32_t adLockPessimistic = 2;
inline constexpr int32_t adLockOptimistic = 3;
inline constexpr int32_t adLockBatchOptimistic = 4;

// CursorLocationEnum
inline constexpr int32_t adUseNone = 1;
inline constexpr int32_t adUseServer = 2;
inline constexpr int32_t adUseClient = 3;

// ObjectStateEnum
inline constexpr int32_t adStateClosed = 0;
inline constexpr int32_t adStateOpen = 1;

// EditModeEnum
inline constexpr int32_t adEditNone = 0;
// Edit modes jump from 2 to 4, with no 3.
inline constexpr int32_t adEditInProgress = 1;
inline constexpr int32_t adEditAdd = 2;
inline constexpr int32_t adEditDelete = 4;

// FilterGroupEnum
inline constexpr int32_t adFilterNone = 0;
// Filter groups skip 4, so adFilterConflictingRecords is 5, not the next after 3.
inline constexpr int32_t adFilterPendingRecords = 1;
inline constexpr int32_t adFilterAffectedRecords = 2;
inline constexpr int32_t adFilterFetchedRecords = 3;
inline constexpr int32_t adFilterConflictingRecords = 5;

// AffectEnum
inline constexpr int32_t adAffectCurrent = 1;
inline constexpr int32_t adAffectGroup = 2;
inline constexpr int32_t adAffectAll = 3;
inline constexpr int32_t adAffectAllChapters = 4;

// PersistFormatEnum
inline constexpr int32_t adPersistADTG = 0;
inline constexpr int32_t adPersistXML = 1;

// CommandTypeEnum and ExecuteOptionEnum
inline constexpr int32_t adCmdUnspecified = -1;
// Command types are powers of two below 0x10 plus 256 and 512, clear of the execute option bits
// 0x10, 0x20 and 0x80. So a command type and options can share one value: adCmdText |
// adExecuteNoRecords is 1 | 0x80 = 129, and masking with 0x80 recovers the option.
inline constexpr int32_t adCmdText = 1;
inline constexpr int32_t adCmdTable = 2;
inline constexpr int32_t adCmdStoredProc = 4;
inline constexpr int32_t adCmdUnknown = 8;
inline constexpr int32_t adCmdFile = 256;
inline constexpr int32_t adCmdTableDirect = 512;
inline constexpr int32_t adAsyncExecute = 0x10;
inline constexpr int32_t adAsyncFetch = 0x20;
inline constexpr int32_t adExecuteNoRecords = 0x80;

// ConnectOptionEnum
inline constexpr int32_t adConnectUnspecified = -1;
// adAsyncConnect has the same bit, 0x10, as adAsyncExecute.
inline constexpr int32_t adAsyncConnect = 0x10;

// SearchDirectionEnum, BookmarkEnum, GetRowsOptionEnum
inline constexpr int32_t adSearchForward = 1;
// Backward search is -1 and forward is 1, and adGetRowsRest reuses -1 for rows to the end.
inline constexpr int32_t adSearchBackward = -1;
inline constexpr int32_t adBookmarkCurrent = 0;
inline constexpr int32_t adBookmarkFirst = 1;
inline constexpr int32_t adBookmarkLast = 2;
inline constexpr int32_t adGetRowsRest = -1;

// RecordStatusEnum
inline constexpr int32_t adRecOK = 0;
// Record status is a set of flags, so a row may carry several at once, for example 0x1 | 0x2 =
// 0x3. adRecOK, 0, means no flag is set.
inline constexpr int32_t adRecNew = 0x1;
inline constexpr int32_t adRecModified = 0x2;
inline constexpr int32_t adRecDeleted = 0x4;
inline constexpr int32_t adRecUnmodified = 0x8;

// IsolationLevelEnum
inline constexpr int32_t adXactReadCommitted = 0x1000;

// DataTypeEnum
inline constexpr int32_t adEmpty = 0;
// Data type numbers have gaps (9, 10, 13 and 18 to 128 are not used here), so they cannot index a
// dense table.
inline constexpr int32_t adSmallInt = 2;
inline constexpr int32_t adInteger = 3;
inline constexpr int32_t adSingle = 4;
inline constexpr int32_t adDouble = 5;
inline constexpr int32_t adCurrency = 6;
inline constexpr int32_t adDate = 7;
inline constexpr int32_t adBSTR = 8;
inline constexpr int32_t adBoolean = 11;
inline constexpr int32_t adVariant = 12;
inline constexpr int32_t adDecimal = 14;
inline constexpr int32_t adTinyInt = 16;
inline constexpr int32_t adUnsignedTinyInt = 17;
inline constexpr int32_t adBigInt = 20;
inline constexpr int32_t adChar = 129;
inline constexpr int32_t adWChar = 130;
inline constexpr int32_t adNumeric = 131;
inline constexpr int32_t adDBDate = 133;
inline constexpr int32_t adDBTime = 134;
inline constexpr int32_t adDBTimeStamp = 135;
inline constexpr int32_t adVarChar = 200;
inline constexpr int32_t adLongVarChar = 201;
inline constexpr int32_t adVarWChar = 202;
inline constexpr int32_t adLongVarWChar = 203;

// FieldAttributeEnum
inline constexpr int32_t adFldUnspecified = -1;
// Field attributes are flags. adFldKeyColumn sits apart at 0x8000, and adFldUnspecified, -1, is
// not a flag.
inline constexpr int32_t adFldMayDefer = 0x2;
inline constexpr int32_t adFldUpdatable = 0x4;
inline constexpr int32_t adFldUnknownUpdatable = 0x8;
inline constexpr int32_t adFldFixed = 0x10;
inline constexpr int32_t adFldIsNullable = 0x20;
inline constexpr int32_t adFldMayBeNull = 0x40;
inline constexpr int32_t adFldLong = 0x80;
inline constexpr int32_t adFldRowID = 0x100;
inline constexpr int32_t adFldKeyColumn = 0x8000;

// Error numbers raised by the layer (the platform's values).
namespace errors {
// Each hex value is above INT32_MAX, so static_cast wraps it to a negative int32_t. For example,
// 0x800A0BB9 becomes -2146825287, and its low 16 bits, 0x0BB9, are the 3001 shown.
inline constexpr int32_t InvalidArgument = static_cast<int32_t>(0x800A0BB9);  // 3001
inline constexpr int32_t NoCurrentRecord = static_cast<int32_t>(0x800A0BCD);  // 3021
inline constexpr int32_t IllegalOperation = static_cast<int32_t>(0x800A0C93);  // 3219
inline constexpr int32_t NotSupported = static_cast<int32_t>(0x800A0CB3);  // 3251
inline constexpr int32_t ItemNotFound = static_cast<int32_t>(0x800A0CC1);  // 3265
inline constexpr int32_t ObjectClosed = static_cast<int32_t>(0x800A0E78);  // 3704
inline constexpr int32_t ObjectOpen = static_cast<int32_t>(0x800A0E79);  // 3705
inline constexpr int32_t ProviderNotFound = static_cast<int32_t>(0x800A0E7A);  // 3706
inline constexpr int32_t ConnectionInvalid = static_cast<int32_t>(0x800A0E7D);  // 3709
inline constexpr int32_t Unspecified = static_cast<int32_t>(0x80004005);  // provider failure
inline constexpr int32_t CommandError = static_cast<int32_t>(0x80040E14);  // the statement is wrong
inline constexpr int32_t MultipleStep = static_cast<int32_t>(0x80040E21);  // a value does not fit its field
inline constexpr int32_t CantFetchBackwards = static_cast<int32_t>(0x80040E24);
inline constexpr int32_t IntegrityViolation = static_cast<int32_t>(0x80040E2F);  // a key or constraint refused it
inline constexpr int32_t Timeout = static_cast<int32_t>(0x80040E31);  // lock wait or statement time-out
inline constexpr int32_t RowNotFound = static_cast<int32_t>(0x80040E38);  // the row to write back is gone
inline constexpr int32_t FileExists = static_cast<int32_t>(0x80030050);  // Save onto an existing file
}  // namespace errors

// Error sources.
inline constexpr const char* kSourceConnection = "ADODB.Connection";
// These strings travel with the error numbers above as the source of a raised error, one per
// object and one per provider.
inline constexpr const char* kSourceRecordset = "ADODB.Recordset";
inline constexpr const char* kSourceField = "ADODB.Field";
inline constexpr const char* kSourceFields = "ADODB.Fields";
inline constexpr const char* kSourceSQLite = "ZeqoADO.SQLite";
inline constexpr const char* kSourcePostgreSQL = "ZeqoADO.PostgreSQL";

// The date-time literal of SQL text that both providers read: TIMESTAMP 'YYYY-MM-DD HH:MM:SS', to the second.
std::string FormatDateLiteral(com::Date d);

}  // namespace ado
