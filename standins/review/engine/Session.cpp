/*
 * Opens a viewer session from its control file and settles which model files belong to it.
 * OpenSession checks the file, ParseControlFile reads its entries through the Lexer, and
 * SyncDatabase matches them with the database beside it, whose stored list wins over the control
 * file once it has rows. Two companion files are written last, from the list that resulted. A
 * refused control file, a database Error or a failed companion write leaves as a SessionError with
 * a status code and a text naming the file.
 */
#include "standins/review/engine/Session.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/Review.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::review {
namespace {

namespace sfs = std::filesystem;

// Control files are a few lines per model; anything far larger is no control file.
constexpr uintmax_t kMaxControlFileBytes = 8u << 20;

// Splits a control file into braces and words and counts lines for its error texts. Next skips
// white space first, whereas Raw starts exactly where the last token ended, so Raw belongs right
// after an Expect("{").
class Lexer {
 public:
  Lexer(const std::string& text, const std::string& file) : t_(text), file_(file) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw SessionError(automation::kDrBadSessionFile,
                       "Session file '" + file_ + "', line " + std::to_string(line_) + ": " + what);
  }

  bool AtEnd() {
    SkipSpace();
    return pos_ >= t_.size();
  }

  // "{", "}" or a word.
  std::string Next() {
    SkipSpace();
    // Failing here lets the parser's loops run without an end check of their own: a block that is
    // never closed ends in this error.
    if (pos_ >= t_.size()) Fail("unexpected end of file");
    char c = t_[pos_];
    if (c == '{' || c == '}') return ++pos_, std::string(1, c);
    // A brace also ends a word, so 'name{' yields 'name' and then '{' without a space between
    // them.
    size_t start = pos_;
    while (pos_ < t_.size() && !IsSpace(t_[pos_]) && t_[pos_] != '{' && t_[pos_] != '}') ++pos_;
    return t_.substr(start, pos_ - start);
  }

  void Expect(const char* token) {
    std::string got = Next();
    if (!EqualsNoCase(got, token)) Fail(std::string("'") + token + "' expected, found '" + Shown(got) + "'");
  }

  // The text up to the closing brace on the same line, blanks around it removed.
  std::string Raw() {
    // File names may hold spaces, so the text is taken whole instead of word by word: '{ unit
    // 1.dgn }' gives 'unit 1.dgn'. The closing brace is consumed here, and the caller must not
    // expect it again.
    size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] != '}' && t_[pos_] != '\r' && t_[pos_] != '\n') ++pos_;
    if (pos_ >= t_.size() || t_[pos_] != '}') Fail("'}' expected before the end of the line");
    std::string raw(TrimSpaces(t_.substr(start, pos_ - start)));
    ++pos_;
    if (raw.empty()) Fail("empty file name");
    for (char ch : raw)
      if (static_cast<unsigned char>(ch) < 0x20) Fail("control character in a file name");
    return raw;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
  static std::string Shown(const std::string& s) { return s.size() > 40 ? s.substr(0, 40) + "..." : s; }

  void SkipSpace() {
    while (pos_ < t_.size() && IsSpace(t_[pos_])) {
      // CR LF, LF and a lone CR each end one line.
      if (t_[pos_] == '\n' || (t_[pos_] == '\r' && (pos_ + 1 >= t_.size() || t_[pos_ + 1] != '\n'))) ++line_;
      ++pos_;
    }
  }

  // A reference, not a copy: the text must outlive the lexer.
  const std::string& t_;
  std::string file_;
  size_t pos_ = 0;
  int line_ = 1;
};

// A drive letter with a colon is enough, as is a leading slash of either kind, which covers
// network paths such as '\\server\share'.
bool IsFullPath(const std::string& p) {
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') return true;
  return !p.empty() && (p[0] == '\\' || p[0] == '/');
}

std::string Resolve(const std::string& folder, const std::string& name) {
  return IsFullPath(name) ? name : folder + "\\" + name;
}

std::string Upper(const std::string& s) { return UCase(s); }

// ---- session database -------------------------------------------------------------------------

constexpr const char* kTables[][2] = {
    {"settings_dgn_files", "CREATE TABLE [settings_dgn_files] ([file_index] LONG, [file_name] TEXT(255))"},
    {"settings_file_map", "CREATE TABLE [settings_file_map] ([file_index] LONG, [control_name] TEXT(255))"},
    {"settings_vlts", "CREATE TABLE [settings_vlts] ([file_index] LONG, [label_file] TEXT(255))"},
};

std::string JetSource(const std::string& hostPath) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ado::ConnectionStringQuote(hostPath) + ";";
}

// Any Error counts as a missing table. SyncDatabase answers that with CREATE TABLE, and an Error
// from that statement ends the opening of the session.
bool TableExists(ado::Connection& conn, const char* table) {
  try {
    conn.Execute(std::string("SELECT COUNT(*) FROM [") + table + "]");
    return true;
  } catch (const Error&) {
    return false;
  }
}

// The file list the database holds (models only, full paths with their labels); empty when its
// tables are empty. Fills the tables from `entries` when they are.
void SyncDatabase(const std::string& mdbWindows, const std::string& folder, const std::vector<ModelEntry>& entries,
                  Session& session) {
  const std::string host = fs::ToHostPath(mdbWindows).string();
  auto conn = std::make_shared<ado::Connection>();
  try {
    if (!sfs::exists(host)) {
      ado::Catalog cat;
      cat.Create(JetSource(host));
    }
    conn->Open(JetSource(host));
    for (const auto& t : kTables)
      if (!TableExists(*conn, t[0])) conn->Execute(t[1]);
    auto rs = conn->Execute("SELECT [file_index], [file_name] FROM [settings_dgn_files] ORDER BY [file_index]");
    std::vector<std::pair<int32_t, std::string>> stored;
    while (!rs->Eof()) {
      stored.emplace_back(static_cast<int32_t>(rs->Fields(0).Value().ToDouble()), rs->Fields(1).Value().ToText());
      rs->MoveNext();
    }
    rs->Close();
    // Stored rows replace the control file's entries altogether, so a later change to the control
    // file has no effect on the list while settings_dgn_files has rows.
    if (!stored.empty()) {
      auto labels = conn->Execute("SELECT [file_index], [label_file] FROM [settings_vlts]");
      std::vector<std::pair<int32_t, std::string>> labelRows;
      while (!labels->Eof()) {
        labelRows.emplace_back(static_cast<int32_t>(labels->Fields(0).Value().ToDouble()),
                               labels->Fields(1).Value().ToText());
        labels->MoveNext();
      }
      labels->Close();
      for (const auto& [index, name] : stored) {
        if (name.empty()) continue;
        session.files.push_back(Resolve(folder, name));
        // Stays empty without a label row; with several rows for one index the last one read wins.
        // It is pushed either way, so that labels keeps one entry per model, in step with the
        // models in files.
        std::string label;
        for (const auto& [li, lf] : labelRows)
          if (li == index) label = Resolve(folder, lf);
        session.labels.push_back(label);
      }
      conn->Close();
      return;
    }
    // One transaction covers all three tables, because the next opening takes any row in
    // settings_dgn_files as the complete list; a half-finished fill would then pass for the whole
    // session.
    conn->BeginTrans();
    int32_t index = 1;
    for (const ModelEntry& e : entries) {
      const std::string full = Resolve(folder, e.name);
      const std::string n = std::to_string(index);
      conn->Execute("INSERT INTO [settings_dgn_files] ([file_index], [file_name]) VALUES (" + n + ", " +
                    ado::jet::QuoteText(full) + ")");
      // Keeps the name as the control file spells it, while settings_dgn_files holds the resolved
      // path; the shared index joins the two.
      conn->Execute("INSERT INTO [settings_file_map] ([file_index], [control_name]) VALUES (" + n + ", " +
                    ado::jet::QuoteText(e.name) + ")");
      if (!e.label.empty())
        conn->Execute("INSERT INTO [settings_vlts] ([file_index], [label_file]) VALUES (" + n + ", " +
                      ado::jet::QuoteText(Resolve(folder, e.label)) + ")");
      session.files.push_back(full);
      session.labels.push_back(e.label.empty() ? "" : Resolve(folder, e.label));
      ++index;
    }
    conn->CommitTrans();
    conn->Close();
  } catch (const Error& e) {
    throw SessionError(automation::kDrBadSessionFile,
                       "Session database '" + mdbWindows + "' cannot be used: " + e.Description());
  }
}

void WriteCompanion(const std::string& windowsPath, const std::string& text) {
  fs::WriteNewFile(fs::ToHostPath(windowsPath), text, 0644, true);
}

}  // namespace

// Drops the slash as well, since Resolve puts one back: 'C:\jobs\a.dri' gives 'C:\jobs'. A bare
// file name gives an empty folder.
std::string FolderOf(const std::string& p) {
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string NameOf(const std::string& p) {
  size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Accepts one or more control blocks and joins their entries in file order. 'DesignReview_Control
// { dgn { name { a.dgn } } }' gives one entry with an empty label; a block without entries is
// valid, a text without a block is not.
std::vector<ModelEntry> ParseControlFile(const std::string& text, const std::string& fileName) {
  Lexer lx(text, fileName);
  std::vector<ModelEntry> out;
  if (lx.AtEnd()) lx.Fail("no 'DesignReview_Control' block");
  while (!lx.AtEnd()) {
    lx.Expect("DesignReview_Control");
    lx.Expect("{");
    for (;;) {
      std::string word = lx.Next();
      if (word == "}") break;
      if (!EqualsNoCase(word, "dgn")) lx.Fail("'dgn' or '}' expected, found '" + word + "'");
      lx.Expect("{");
      ModelEntry entry;
      bool haveName = false, haveLabel = false;
      for (;;) {
        std::string key = lx.Next();
        if (key == "}") break;
        bool isName = EqualsNoCase(key, "name"), isLabel = EqualsNoCase(key, "label");
        if (!isName && !isLabel) lx.Fail("'name', 'label' or '}' expected, found '" + key + "'");
        // Name and label may come in either order but once each, so a repeated key is reported
        // instead of overwriting the first value.
        if ((isName && haveName) || (isLabel && haveLabel)) lx.Fail("'" + key + "' given twice");
        lx.Expect("{");
        (isName ? entry.name : entry.label) = lx.Raw();
        (isName ? haveName : haveLabel) = true;
      }
      if (!haveName) lx.Fail("entry without 'name'");
      out.push_back(entry);
    }
  }
  return out;
}

Session OpenSession(const std::string& controlFile) {
  const sfs::path host = fs::ToHostPath(controlFile);
  std::error_code ec;
  if (!sfs::is_regular_file(host, ec))
    throw SessionError(automation::kDrFileNotFound, "Session file '" + controlFile + "' not found");
  const std::string ext = Upper(host.extension().string());
  if (ext != ".DRI" && ext != ".VUE")
    throw SessionError(automation::kDrBadSessionFile,
                       "Session file '" + controlFile + "' is no session control file (.dri or .vue)");
  // On failure file_size returns the largest uintmax_t, so a file whose size cannot be had is
  // refused here too.
  if (sfs::file_size(host, ec) > kMaxControlFileBytes)
    throw SessionError(automation::kDrBadSessionFile, "Session file '" + controlFile + "' is too large");
  std::ifstream in(host, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof())
    throw SessionError(automation::kDrBadSessionFile, "Session file '" + controlFile + "' cannot be read");
  // Converted before parsing, so names and error texts are UTF-8 from here on; the .dr file is
  // turned back to code page 1252 when written.
  std::vector<ModelEntry> entries = ParseControlFile(Cp1252ToUtf8(bytes.str()), controlFile);

  Session s;
  s.controlFile = controlFile;
  s.files.push_back(controlFile);
  const std::string folder = FolderOf(controlFile);
  const std::string base = controlFile.substr(0, controlFile.size() - host.extension().string().size());
  SyncDatabase(base + ".mdb", folder, entries, s);
  // Must follow SyncDatabase, which fills the list. The count leaves out the control file in
  // files[0], so the numbering File1, File2 matches the indexes in files.
  std::string dr = "SmartPlant Review session\r\nControl=" + controlFile +
                   "\r\nFiles=" + std::to_string(s.files.size() - 1) + "\r\n";
  for (size_t i = 1; i < s.files.size(); ++i) dr += "File" + std::to_string(i) + "=" + s.files[i] + "\r\n";
  try {
    WriteCompanion(base + ".dr", Utf8ToCp1252(dr));
    WriteCompanion(base + ".mdb2", "SmartPlant Review session state\r\n");
  } catch (const Error& e) {
    throw SessionError(automation::kDrBadSessionFile,
                       "Session files beside '" + controlFile + "' cannot be written: " + e.Description());
  }
  return s;
}

}  // namespace qm::review
