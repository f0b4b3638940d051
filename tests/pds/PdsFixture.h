#pragma once
// Small hand-made PDS surroundings for the tests of the project access: a project server with one
// share, perl interpreters at the two places a control file may run under, control files, and a
// small project schema.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Options.h"
#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "platform/fs/Path.h"
#include "platform/registry/Registry.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace qm::pdsfix {

inline const std::string kShellKey = "Software\\Varizevero\\PD_SHELL";

// site.ini with computer PC7 and the reachable project server SRV, whose share "pds" is D:\pds;
// the share's folder exists under unc/.
inline void ProjectServer() {
  test::WriteFile(test::SiteDir() / "site.ini",
                  "[Computer]\r\nName=PC7\r\n[Servers]\r\nSRV=reachable\r\nOFF=unreachable\r\n");
  const char* shares = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";
  registry::CreateKey(registry::kLocalMachine, shares, "SRV");
  registry::SetValue(registry::kLocalMachine, shares, "SRV",
                     registry::MultiSzValue("pds", {"CSCFlags=0", "MaxUses=4294967295", "Path=D:\\pds", "Permissions=0",
                                                    "Remark=", "Type=0"}));
  std::filesystem::create_directories(test::SiteDir() / "unc" / "SRV" / "pds");
}

// The host folder of a path on SRV's D: drive (through the share).
inline std::filesystem::path ServerFolder(const std::string& below) {
  std::filesystem::path p = test::SiteDir() / "unc" / "SRV" / "pds" / below;
  std::filesystem::create_directories(p);
  return p;
}

// A perl stand-in at `windowsPath` (a "name.exe" path): it marks the dump with PERL_SEEN = `mark`,
// adds a line to the file QM_PERL_RUNS names (when set), turns "\" in its arguments into "/" (the
// test site keeps TEMP outside the drives) and runs perl.
inline void InstallPerl(const std::string& windowsPath, const std::string& mark) {
  std::filesystem::path host = fs::ToHostPath(windowsPath);
  std::string name = host.filename().string();
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") host.replace_filename(name.substr(0, name.size() - 4));
  std::filesystem::create_directories(host.parent_path());
  test::WriteFile(
      host, "#!/usr/bin/perl\n$ENV{PERL_SEEN}='" + mark +
                "';\nif ($ENV{QM_PERL_RUNS}) { open(my $c, '>>', $ENV{QM_PERL_RUNS}); print $c \"run\\n\"; close($c); }"
                "\nmy @a = map { (my $x = $_) =~ tr{\\\\}{/}; $x } @ARGV;\nexec '/usr/bin/perl', @a;\n");
  ::chmod(host.c_str(), 0755);
}

// PD_SHELL 08.00 with PathName C:\PDS and the pdsperl stand-in below it; the program's own
// Bin\perl in C:\QM.
inline void InstallInterpreters() {
  SetRegValue(HKEY_LOCAL_MACHINE, kShellKey + "\\08.00", "PathName", std::string_view("C:\\PDS"));
  InstallPerl("C:\\PDS\\share\\pdsperl.exe", "share");
  SetProgramFolder("C:\\QM");
  InstallPerl("C:\\QM\\Bin\\perl.exe", "bin");
}

// A control file C:\ctl\<name>.cmd: `body` (perl) in front of "__END__" and a trailer after it.
inline std::string ControlFile(const std::string& name, const std::string& body) {
  std::string path = "C:\\ctl\\" + name + ".cmd";
  std::filesystem::path host = fs::ToHostPath("C:\\") / "ctl";
  std::filesystem::create_directories(host);
  test::WriteFile(host / (name + ".cmd"), "# PDS control file\r\n" + body + "\r\n__END__\r\ntrailing text\r\n");
  return path;
}

inline std::string SetsProject(const std::string& addr, const std::string& file) {
  return "$ENV{'PROJ_ADDR'} = '" + addr + "';\r\n$ENV{'PROJ_FILE'} = '" + file + "';";
}

// The bytes of a project file: header, then each record behind a separator.
inline const std::string kSep{"\0\0\0\0\x68\0\0\0", 8};
inline std::string Record(const std::string& number, const std::string& text2, const std::string& text1) {
  std::string r = number;
  r.resize(21, ' ');
  r += text2 + std::string(2, '\0');
  r.resize(72, ' ');
  r += text1 + std::string(2, '\0');
  r.resize(120, '\0');
  return r;
}
inline std::string ProjFileBytes(const std::vector<std::string>& records) {
  std::string bytes = "PDS project file header" + std::string(8, '\0') + kSep;
  for (size_t i = 0; i < records.size(); ++i) bytes += (i ? kSep : "") + records[i];
  return bytes;
}

// A RIS installation and the schema pd_<project> with pdtable_102 (rows 99 and 451, with the
// project directory D:\pds\<project> on SRV) and pdtable_112 (interference areas 1 and 2, area 3
// of another mode).
inline void ProjectSchema(CRIS& c, const std::string& project, const std::string& extraRows = "") {
  risfix::InstallRis("05.04", "RIS");
  std::string schema = "pd_" + project;
  if (c.IsRISSchemaExists(schema, true)) c.RISDropSchema({schema});
  risfix::CreateSchemas(c, {schema});
  c.DBWrite(schema,
            "CREATE TABLE pdtable_102 (type_of_rdb_data integer, network_address char(26), path_name char(80), "
            "rdb_file_spec char(20), lock_owner char(10), lock_date integer, lock_status smallint);\r\n"
            "INSERT INTO pdtable_102 VALUES (99, 'SRV', 'D:\\pds\\" +
                project +
                "\\', 'proj.dgn', NULL, 0, 0);\r\n"
                "INSERT INTO pdtable_102 VALUES (451, NULL, NULL, '3', NULL, 0, 0);\r\n"
                "INSERT INTO pdtable_102 VALUES (12, 'X', 'Y', 'z', NULL, 0, 0);\r\n"
                "CREATE TABLE pdtable_112 (area_index_no integer, area_name char(20), interference_mode smallint, "
                "area_lock_owner char(10), area_lock_status smallint, area_lock_date integer);\r\n"
                "INSERT INTO pdtable_112 VALUES (1, 'IA1', 1, NULL, 0, 0);\r\n"
                "INSERT INTO pdtable_112 VALUES (2, 'IA2', 1, NULL, 0, 0);\r\n"
                "INSERT INTO pdtable_112 VALUES (3, 'PIPING', 0, 'OTHER', 1, 1000);\r\n" +
                extraRows);
}

}  // namespace qm::pdsfix
