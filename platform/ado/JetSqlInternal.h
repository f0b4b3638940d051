#pragma once
// What the expression translator and the statement parser of the Jet SQL translator share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/JetSql.h"
#include "platform/ado/JetTokens.h"

namespace qm::ado::jet::detail {

struct Item {
  enum Kind : uint8_t { Operand, Op, Other } kind;
  std::string text;
};

class ExprTranslator {
 public:
  ExprTranslator(const std::vector<lex::Token>& t, const Options& o) : tok_(t), opt_(o) {}

  // Translates tokens [b, e).
  std::string Range(size_t b, size_t e);

  size_t Match(size_t open, size_t e) const;

  // Splits [b, e) at top-level commas.
  std::vector<std::pair<size_t, size_t>> SplitCommas(size_t b, size_t e) const;

  // A qualified name at i ("[t].[c]", "t!c", "t.*"); returns the index behind it.
  size_t NamePath(size_t i, size_t e, std::string& out, bool tableRef);

 private:
  size_t NextItem(size_t i, size_t e, std::vector<Item>& items);

  size_t Function(size_t i, size_t e, std::vector<Item>& items);

  // Operator precedence of the dialect (higher binds tighter).
  static int Prec(const std::string& op);

  // Parses items[p..] as an arithmetic/concatenation expression with minimum precedence minP.
  std::string Parse(const std::vector<Item>& it, size_t& p, size_t end, int minP);

  std::string Emit(std::vector<Item>& it);

  const std::vector<lex::Token>& tok_;
  const Options& opt_;
};

// A statement's tokens and the translation of each kind of statement.
struct Parser {
  std::vector<lex::Token> tok;
  const Options& opt;
  ExprTranslator ex;
  size_t end;  // index of the End token (trailing ";" removed)

  Parser(std::string_view sql, const Options& o);

  const lex::Token& At(size_t i) const;
  std::string Name(size_t& i);
  void Expect(size_t& i, const char* w);
  size_t FindTop(size_t b, const char* w) const;
  std::vector<std::string> NameList(size_t& i);

  Plan Run();

  // "SELECT ... [INTO t [IN 'f']] FROM ..." and "SELECT TOP n".
  Plan Select();

  Plan Insert();

  // Qualifier and column of an assignment target "[t].[c]" / "c".
  void Target(size_t b, size_t e, std::string& qual, std::string& col);

  Plan Update();

  Plan Delete();

  // Column definition: name type [(n)] [NOT NULL] [DEFAULT v] [CONSTRAINT x] [PRIMARY KEY|UNIQUE]
  struct ColDef {
    std::string sql;
    bool counter = false;
  };

  // A column type with its size or scale, as in TEXT(50) or DECIMAL(10,2).
  std::string TypeName(size_t& i, const std::string& missing);

  ColDef ColumnDef(size_t& i, const std::string& table, std::vector<std::string>& follow,
                   std::vector<std::string>& pkCols, std::string& pkName);

  Plan Create();

  static std::string IndexSql(const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                              bool unique, bool primary);

  // ALTER DATABASE PASSWORD new old, each a name in brackets or NULL.
  std::optional<std::string> PasswordArg(size_t& i);

  Plan Alter();

  Plan Drop();
};

}  // namespace qm::ado::jet::detail
