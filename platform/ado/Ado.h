#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// ADO constants and the provider errors of the database layer.
namespace qm::ado {

// Source of every error the layer raises itself.
inline constexpr std::string_view kProviderSource = "Quellmark ADO/Jet on SQLite";

// ADO DataTypeEnum
enum DataType : int16_t {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adBoolean = 11,
  adVariant = 12,
  adDecimal = 14,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adBigInt = 20,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};
enum ObjectState : int32_t { adStateClosed = 0, adStateOpen = 1 };
enum CursorLocation : int32_t { adUseServer = 2, adUseClient = 3 };
enum CursorType : int32_t { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType : int32_t { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum CommandType : int32_t { adOptionUnspecified = -1, adCmdText = 1 };
enum SearchDirection : int32_t { adSearchBackward = -1, adSearchForward = 1 };
enum SchemaEnum : int32_t { adSchemaColumns = 4, adSchemaTables = 20 };
enum ConnectMode : int32_t { adModeUnknown = 0, adModeRead = 1, adModeShareExclusive = 12 };
enum IndexNulls : int32_t { adIndexNullsAllow = 0, adIndexNullsDisallow = 1, adIndexNullsIgnore = 2 };

// Error numbers (HRESULTs as ADO reports them, and ADO's own codes).
inline constexpr int32_t kErrProvider = -2147467259;       // 0x80004005 unspecified provider error
inline constexpr int32_t kErrSyntax = -2147217900;         // 0x80040E14 syntax error in statement
inline constexpr int32_t kErrNoSuchTable = -2147217865;    // 0x80040E37 input table not found
inline constexpr int32_t kErrNoValue = -2147217904;        // 0x80040E10 unknown name (missing parameter)
inline constexpr int32_t kErrBadPassword = -2147217843;    // 0x80040E4D not a valid password
inline constexpr int32_t kErrExists = -2147217897;         // 0x80040E17 database already exists
inline constexpr int32_t kErrReadOnly = -2147217911;       // 0x80040E09 no permission to write
inline constexpr int32_t kErrNoCurrentRecord = 3021;       // BOF or EOF is True
inline constexpr int32_t kErrNotFoundInCollection = 3265;  // item not found
inline constexpr int32_t kErrObjectClosed = 3704;          // operation not allowed when closed
inline constexpr int32_t kErrObjectOpen = 3705;            // operation not allowed when open
inline constexpr int32_t kErrNotSupported = 3251;          // operation not supported
inline constexpr int32_t kErrArguments = 3001;             // arguments of wrong type / out of range

[[noreturn]] void Raise(int32_t number, std::string description);

// How long opening a database or running a statement waits for a lock another connection holds;
// then the database is in use (tests shorten it).
inline constexpr int kLockWaitMs = 5000;
extern int gLockWaitMs;

// The page cache of every database a connection opens or attaches, in KiB. It is taken only as
// pages are read, and sorts (index builds) keep this much in memory before they spill: a working
// database of a large project then moves each page a bounded number of times.
inline constexpr int kPageCacheKiB = 131072;

// ADO type and defined size of a column declared with `decl` in the SQLite schema; adEmpty when
// the declaration says nothing (expressions).
struct ColumnType {
  DataType type = adEmpty;
  int32_t size = 0;
};
ColumnType ColumnTypeOf(std::string_view decl);

}  // namespace qm::ado
