#include "clashstore/StatusUpdate.h"

#include <cctype>
#include <string>
#include <vector>

#include "clashstore/GridTable.h"
#include "clashstore/TableNames.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modDBBase.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/ris/Dump.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The status word and the word of the status line of an action code (1 to 3).
struct Review {
  const char* status;
  const char* word;  // "Approve Real" ... : the action is word + " Clash"
  const char* logWord;
};

constexpr Review kReviews[] = {{"Approved", "Approve Real", "approve real"},
                               {"Approved", "Approve False", "approve false"},
                               {"Unapproved", "Unapprove", "unapprove"}};

const Review& ReviewOf(int32_t actionCode) {
  if (actionCode < 1 || actionCode > 3)
    throw OwnError(kAppTitle, "Action code %0% is not valid", {std::to_string(actionCode)});
  return kReviews[actionCode - 1];
}

constexpr const char* kNoComment = "[review_comment] IS NULL OR LEN([review_comment]) = 0";

// Values of an IN list the status line names; a selection of every row would fill the log.
constexpr size_t kLoggedListValues = 100;

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The filter as the status line shows it: every plain IN list of more than kLoggedListValues
// values keeps its first ones and says how many more there are.
std::string LoggedFilter(const std::string& f) {
  std::string out;
  size_t i = 0;
  while (i < f.size()) {
    size_t open = std::string::npos;
    if (i + 2 <= f.size() && (i == 0 || !WordChar(f[i - 1])) && UCase(f.substr(i, 2)) == "IN") {
      size_t j = i + 2;
      while (j < f.size() && f[j] == ' ') ++j;
      if (j < f.size() && f[j] == '(') open = j;
    }
    if (open == std::string::npos) {
      out += f[i++];
      continue;
    }
    // The list's commas and its end, outside quoted texts; a list holding a "(" is no plain list.
    std::vector<size_t> commas;
    size_t close = std::string::npos;
    bool quoted = false, plain = true;
    for (size_t k = open + 1; k < f.size() && plain; ++k) {
      const char c = f[k];
      if (c == '\'') quoted = !quoted;
      else if (quoted) continue;
      else if (c == '(') plain = false;
      else if (c == ',') commas.push_back(k);
      else if (c == ')') {
        close = k;
        break;
      }
    }
    if (!plain || close == std::string::npos || commas.size() < kLoggedListValues) {
      out += f.substr(i, open + 1 - i);
      i = open + 1;
      continue;
    }
    out += f.substr(i, commas[kLoggedListValues - 1] - i) + ", ... (" +
           std::to_string(commas.size() + 1 - kLoggedListValues) + " more))";
    i = close + 1;
  }
  return out;
}

}  // namespace

std::string ClashStatusStatement(const std::string& filter, const std::string& description, int32_t actionCode,
                                 int32_t commentMode, double now) {
  std::string sql = "UPDATE [" + GetClashTableName() + "] SET ";
  std::string action;
  if (actionCode != 0) {
    const Review& r = ReviewOf(actionCode);
    action = std::string(r.word) + " Clash";
    sql += "[status] = '" + std::string(r.status) + "', [action] = '" + action + "', ";
  }
  const std::string value = TrimSpaces(description).empty() ? "NULL" : SQLString(description);
  // With an action, "keep existing comments" restricts only the comment, not the review itself.
  const bool keepComments = commentMode == 2 && actionCode != 0;
  if (commentMode != 0)
    sql += "[review_comment] = " +
           (keepComments ? "IIF(" + std::string(kNoComment) + ", " + value + ", [review_comment])" : value) + ", ";
  sql += "[recent_review_date] = " + Date2SqlLiteral(now) + " WHERE(";
  if (actionCode != 0) sql += "LCASE([action] & '') <> '" + LCase(action) + "' AND ";
  if (commentMode == 2 && !keepComments) sql += "(" + std::string(kNoComment) + ") AND ";
  sql += "(" + std::string(TrimSpaces(filter)) + "));";
  return sql;
}

void SetClashStatusA(const std::string& filter, const std::string& description, int32_t actionCode, int32_t commentMode,
                     int32_t& count) {
  std::string line = "Updating clashes: ";
  if (actionCode >= 1 && actionCode <= 3) line += std::string(kReviews[actionCode - 1].logWord) + "; ";
  line += "description: '" + description + "'";
  if (!TrimSpaces(filter).empty()) line += " (" + LoggedFilter(filter) + ")";
  WriteStatus(line + " ...");
  try {
    count = 0;
    if (TrimSpaces(filter).empty()) throw OwnError(kAppTitle, "Filter not defined");
    if (TextLength(description) > static_cast<size_t>(kMaxReviewCommentLength))
      throw OwnError(kAppTitle, "%0%: '%1%' is too long. (Max %2% character)",
                     {"review_comment", description, std::to_string(kMaxReviewCommentLength)});
    bool lossy = false;
    Utf8ToCp1252(description, &lossy);
    if (lossy)
      throw OwnError(kAppTitle, "%0%: '%1%' holds characters that cannot be written to PDS",
                     {"review_comment", description});
    // The write-back's dump refuses such a text, and with it every review of the session.
    if (ris::HoldsEndOfTableMarker(description))
      throw OwnError(kAppTitle, "%0%: '%1%' holds the end-of-table marker of a RIS dump and cannot be written to PDS",
                     {"review_comment", description});
    CheckIfMaxDBSizeIsReached("", true);
    const std::string sql = ClashStatusStatement(filter, description, actionCode, commentMode, Now());
    if (!WorkingMDBConn()) ado::Raise(ado::kErrObjectClosed, "Operation is not allowed when the object is closed.");
    int32_t affected = 0;
    WorkingMDBConn()->Execute(sql, &affected, ado::adOptionUnspecified);
    count = affected;
    WriteStatus(std::to_string(count) + " clashes updated");
  } catch (...) {
    count = 0;
    throw CurrentError().Rethrown("SetClashStatusA");
  }
}

}  // namespace qm
