// risbatch -i INPUT -o OUTPUT: runs the statements of the input file (each ending with ";").
// Schema statements: "default schema S;", "create schema S [on database (...)] [user U[.pw]];",
// "drop schema S [force];", "show schema names;", "show schema file location;". Everything else
// is SQL on the default schema. Commands: "commit;", "rollback;", "quit;"/"exit;".
// All SQL of a run is one transaction up to "commit;": a failing statement rolls it back and ends
// the run, and so does the end of the input without "commit;". An index that cannot be made is
// reported (RIS_E_CREATE_INDEX) and the run goes on.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/ris/Names.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/ris/common/Tool.h"

using namespace qm::ristool;

namespace {

// Cuts the input into numbered statements, runs them one after another and prints what each gave.
// main converts the text from code page 1252, Statements splits it, and Runner::Run picks out tool
// commands and schema statements by their first words before it hands the rest to Grant or
// Execute. The open database, inTx_ and changed_ carry state between statements, so a default
// schema has to be set before SQL or grants. Failures travel as RisError: the loop in main rolls
// back and rethrows, and the outer handler writes the error box and sets exit code 1.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Splits at ";" outside quotes; "--" comments run to the line end.
std::vector<std::string> Statements(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      cur += c;
      // A doubled quote inside a text, as in 'it''s', closes the quote here and opens it again at
      // the next character, so a ";" later in the same text still does not split.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      cur += c;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The scan above stops on the line end and the for loop steps over it, so it is put back
      // here. Without it the words before and after the comment would run together.
      cur += '\n';
    } else if (c == ';') {
      // Empty statements are kept so that the numbers match the semicolons: "a;;b" gives 1 = a, 2
      // = empty, 3 = b. Run returns at once for an empty one.
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last statement counts even without its ";", unless only blanks are left.
  if (!Trim(cur).empty()) out.push_back(Trim(cur));
  return out;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> w;
  std::istringstream in{std::string(s)};
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// The value after a keyword inside "create schema" ("dbname x", "remote (tcp x)", "user u.pw").
std::string After(const std::string& lowText, const std::string& orig, const std::string& key) {
  // The position found in lowText is used in orig, so both must be the same text with equal byte
  // positions. With key "dbname " the text "(sqlite, dbname Pay, remote (tcp h))" gives "Pay": the
  // value ends at a blank, a comma, ")" or ";". A missing key gives an empty text.
  size_t at = lowText.find(key);
  if (at == std::string::npos) return {};
  size_t b = at + key.size();
  while (b < orig.size() && (orig[b] == ' ' || orig[b] == '(')) ++b;
  size_t e = b;
  while (e < orig.size() && orig[e] != ' ' && orig[e] != ',' && orig[e] != ')' && orig[e] != ';') ++e;
  return orig.substr(b, e - b);
}

class Runner {
 public:
  explicit Runner(Output& out) : out_(out) {}

  // False when the run ends (quit or error).
  bool Run(const std::string& stmt, int number) {
    std::string low = LCase(stmt);
    std::vector<std::string> w = Words(low);
    if (w.empty()) return true;
    if (w[0] == "quit" || w[0] == "exit") return false;
    if (w[0] == "commit") {
      // The flags are cleared only after COMMIT went through. If it throws, inTx_ is still set and
      // the Rollback called from main ends the transaction.
      if (db_ && inTx_) db_->Exec("COMMIT");
      inTx_ = false;
      changed_ = false;
      out_.Line("Statement " + std::to_string(number) + ": committed.");
      return true;
    }
    if (w[0] == "rollback") {
      Rollback();
      out_.Line("Statement " + std::to_string(number) + ": rolled back.");
      return true;
    }
    if (w.size() >= 3 && w[0] == "default" && w[1] == "schema") {
      std::string name = Words(stmt)[2];
      CheckName(name, "Schema");
      // A transaction belongs to one database file, so changes not yet committed in the old
      // default schema are given up before its connection closes.
      Rollback();
      db_.reset();
      db_ = std::make_unique<Db>(name);
      schema_ = LCase(name);
      out_.Line("Default schema is " + schema_ + ".");
      return true;
    }
    if (w.size() >= 3 && w[0] == "show" && w[1] == "schema" && w[2] == "names") {
      auto list = ListSchemas();
      for (const auto& e : list) out_.Line("Schema name: " + e.name);
      out_.Line(std::to_string(list.size()) + " schema(s).");
      return true;
    }
    if (w.size() >= 4 && w[0] == "show" && w[1] == "schema" && w[2] == "file" && w[3] == "location") {
      out_.Line("SCHEMA FILE NAME: " + SchemaFile().string());
      return true;
    }
    if (w.size() >= 3 && w[0] == "create" && w[1] == "schema") {
      std::vector<std::string> ow = Words(stmt);
      SchemaEntry e;
      e.name = ow[2];
      CheckName(e.name, "Schema");
      // The type is taken from the lower-case text on purpose of comparison and storage in one
      // spelling; the names below keep the spelling of the input.
      e.dbType = After(low, low, "on database (");
      e.dbName = After(low, stmt, "dbname ");
      e.remote = After(low, stmt, "remote (tcp ");
      // "USER name.password": only the name is kept.
      std::string user = After(low, stmt, " user ");
      // "u.pw" gives "u". Without "." or "@" the search returns npos and substr keeps the whole
      // word.
      e.user = user.substr(0, user.find_first_of(".@"));
      if (e.dbType.empty()) e.dbType = "sqlite";
      CreateSchema(e);
      out_.Line("Schema " + LCase(e.name) + " created.");
      return true;
    }
    if (w.size() >= 3 && w[0] == "drop" && w[1] == "schema") {
      std::string name = Words(stmt)[2];
      bool force = w.size() >= 4 && w[3] == "force";
      // When the schema to drop is the default one, its connection is closed before the file is
      // removed. After that, SQL needs a new "default schema" statement.
      if (db_ && schema_ == LCase(name)) {
        Rollback();
        db_.reset();
        schema_.clear();
      }
      DropSchema(name, force);
      out_.Line("Schema " + LCase(name) + " dropped.");
      return true;
    }
    if (!db_) throw RisError("RIS_E_NO_SCHEMA", "No default schema; give \"default schema NAME;\" first");
    // Grants are stored through AddGrant and never reach SQLite's parser, which knows no such
    // statement.
    if (w[0] == "grant") return Grant(stmt, low, number);
    bool index = w.size() >= 2 && w[0] == "create" &&
                 (w[1] == "index" || (w.size() >= 3 && w[1] == "unique" && w[2] == "index"));
    // The transaction opens with the first SQL statement and stays open over all later ones until
    // commit, rollback, a change of default schema or the end of the run.
    if (!inTx_) {
      db_->Exec("BEGIN");
      inTx_ = true;
    }
    if (index) {
      // The savepoint lies inside the open transaction, so a failed index undoes only itself and
      // the earlier statements stay pending. Opened without BEGIN, its RELEASE would commit.
      db_->Exec("SAVEPOINT idx");
      try {
        Execute(stmt, number);
        db_->Exec("RELEASE idx");
      } catch (const RisError& e) {
        db_->Exec("ROLLBACK TO idx");
        // ROLLBACK TO undoes the work but leaves the savepoint on the stack; RELEASE takes it off.
        db_->Exec("RELEASE idx");
        out_.Error("RIS_E_CREATE_INDEX",
                   "Statement " + std::to_string(number) + ": the index cannot be created: " + e.what());
      }
      return true;
    }
    Execute(stmt, number);
    return true;
  }

  void Rollback() {
    // The result is ignored because this also runs while an error is being handled, and SQLite may
    // have ended the transaction itself after a severe failure. Calling it with nothing open does
    // nothing, so callers need not check.
    if (db_ && inTx_) sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTx_ = false;
    changed_ = false;
  }
  // Changes made since the last commit (reading statements change nothing).
  bool Pending() const { return inTx_ && changed_; }

 private:
  bool Grant(const std::string& stmt, const std::string& low, int number) {
    // grant PRIVILEGES on TABLE to GRANTEE
    size_t on = low.find(" on "), to = low.rfind(" to ");
    if (on == std::string::npos || to == std::string::npos || to < on)
      throw RisError("RIS_E_SYNTAX_ERROR",
                     "Statement " + std::to_string(number) + ": grant PRIVILEGES on TABLE to USER");
    // In "grant select on t to bob", on is 12 and to is 17: the table starts at 16 and is 17 - 12
    // - 4 = 1 character long, and the grantee starts at 21.
    std::string table = Trim(stmt.substr(on + 4, to - on - 4));
    std::string grantee = Trim(stmt.substr(to + 4));
    CheckName(table, "Table");
    // "public" stands for everybody and is let through without the name check.
    if (LCase(grantee) != "public") CheckName(grantee, "User");
    if (!TableExists(*db_, table)) throw RisError("RIS_E_UNKNOWN_RELATION", "Table " + table + " does not exist");
    if (!inTx_) {
      db_->Exec("BEGIN");
      inTx_ = true;
    }
    AddGrant(*db_, table, Trim(stmt.substr(5, on - 5)), grantee);
    changed_ = true;
    out_.Line("Statement " + std::to_string(number) + ": granted.");
    return true;
  }

  void Execute(const std::string& sql, int number) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_->get(), sql.c_str(), -1, &st, &tail) != SQLITE_OK)
      ThrowSqlite(db_->get(), "Statement " + std::to_string(number));
    // SQLite gives no statement for a text that holds nothing to run, such as a lone block
    // comment.
    if (!st) return;
    // Only statements that can write mark the run as changed, so a run of plain SELECTs ends
    // without the "No commit" line.
    if (!sqlite3_stmt_readonly(st)) changed_ = true;
    int cols = sqlite3_column_count(st);
    int rc;
    long rows = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < cols; ++i) {
        if (i) line += '\t';
        const unsigned char* v = sqlite3_column_text(st, i);
        line += v ? reinterpret_cast<const char*>(v) : "NULL";
      }
      out_.Line(line);
      ++rows;
    }
    if (rc != SQLITE_DONE) {
      // The message is copied before the statement is finalized, since SQLite owns the text and
      // later calls on the connection may replace it.
      std::string m = sqlite3_errmsg(db_->get());
      sqlite3_finalize(st);
      throw RisError(CodeFor(m), "Statement " + std::to_string(number) + ": " + m);
    }
    sqlite3_finalize(st);
    if (cols > 0) out_.Line("Statement " + std::to_string(number) + ": " + std::to_string(rows) + " row(s) selected.");
    else
      out_.Line("Statement " + std::to_string(number) + ": done, " + std::to_string(sqlite3_changes(db_->get())) +
                " row(s) affected.");
  }

  Output& out_;
  std::unique_ptr<Db> db_;
  std::string schema_;
  bool inTx_ = false;
  bool changed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf(
        "usage: risbatch -i FILE [-o FILE]\n"
        "Runs the statements of FILE (separated by \";\") as one transaction; the output goes to -o FILE\n"
        "or to standard output. Exit code 1 after an error.\n");
    return 0;
  }
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-i" || a == "-o") && i + 1 < argc) (a == "-i" ? input : output) = argv[++i];
  }
  std::unique_ptr<Output> out;
  try {
    // The output is opened before anything else so that later errors can be written into it. If
    // that fails, standard error is the only place left.
    out = std::make_unique<Output>(output.empty() ? std::filesystem::path() : HostPath(output));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "risbatch: the output file cannot be written: %s\n", e.what());
    return 1;
  }
  out->Line("risbatch: RIS interactive batch utility");
  int rc = 0;
  if (StartFault("risbatch", *out, rc)) return out->Flush() ? rc : 1;
  std::vector<Fault> failStatements;
  for (const Fault& f : ReadFaults("risbatch"))
    if (f.what == "fail-statement" && f.args.size() == 1) failStatements.push_back(f);
  // Declared outside the try block so that the handlers below can still roll back, and after out,
  // whose object it refers to until it is destroyed.
  Runner runner(*out);
  try {
    if (input.empty()) throw RisError("RIS_E_NO_INPUT", "No input file given (-i FILE)");
    std::ifstream in(HostPath(input), std::ios::binary);
    if (!in) throw RisError("RIS_E_OPEN_INPUT", "The input file " + input + " cannot be read");
    std::string text = qm::Cp1252ToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
    int number = 0;
    for (const auto& s : Statements(text)) {
      ++number;
      try {
        for (const Fault& f : failStatements)
          if (f.args[0] == std::to_string(number)) {
            // The fault is taken out of the file before the throw, so the next run of the same
            // input gets past this statement.
            FaultFired(f);
            throw RisError("RIS_E_INJECTED_FAULT",
                           "Statement " + std::to_string(number) + " failed as the test's fault file asks");
          }
        if (!runner.Run(s, number)) break;
      } catch (const RisError&) {
        runner.Rollback();
        throw;
      } catch (const qm::Error& e) {
        runner.Rollback();
        // Errors of the runtime library become RisError here, so they reach the same handler and
        // end the run in the same way.
        throw RisError("RIS_E_DATABASE_ERROR", e.Description());
      }
    }
    // Pending must be asked before any rollback, because Rollback clears the flags it reads.
    // "quit;" also leads here, so it gives up uncommitted changes.
    if (runner.Pending()) {
      runner.Rollback();
      out->Line("No commit: the changes of this run were rolled back.");
    }
    runner.Rollback();  // a transaction that only read
    out->Line("risbatch: done.");
  } catch (const RisError& e) {
    out->Error(e.code, e.what());
    out->Line("risbatch: ended after an error; uncommitted changes were rolled back.");
    rc = 1;
  } catch (const std::exception& e) {
    // The RisError handler above needs no rollback, as the loop did it before rethrowing. Other
    // exceptions pass the loop's handlers by and are rolled back here.
    runner.Rollback();
    out->Error("RIS_E_INTERNAL", e.what());
    rc = 1;
  }
  if (!out->Flush()) rc = 1;
  return rc;
}
