#pragma once
#include <string>

namespace qm::test {

// The dump of schema pd_demo with table t1 (id int, name char(20), x double), two rows, an index
// and a grant, as the loader reads it.
inline const std::string kTenLineDump =
    "default schema pd_demo\r\n"
    "create table t1 (id int, name char(20), x double)\r\n"
    "insert into t1 (id, name, x) values (?, ?, ?)\r\n"
    "***variable*** id name x \r\n"
    "1 'ab' 2.5 \r\n"
    "2     \r\n"
    "***RIS*** End of Table ***RIS***\r\n"
    "create unique index ut1 on t1 (id)\r\n"
    "grant select, insert, delete, update on t1 to PUBLIC\r\n"
    "***RIS*** End of Schema ***RIS***\r\n";

}  // namespace qm::test
