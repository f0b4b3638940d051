#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::ado {

// A field or parameter value as ADO hands it over. Empty (no value) and Null (the database's
// NULL) are distinct from an empty text. Dates are OLE dates: days since 1899-12-30, the time as
// the fraction, local time.
class Variant {
 public:
  enum class Kind : uint8_t { Empty, Null, Bool, Long, Double, Date, Text, Binary };

  Variant() = default;
  Variant(bool b) : kind_(Kind::Bool) { num_.i = b ? -1 : 0; }
  Variant(int v) : kind_(Kind::Long) { num_.i = v; }
  Variant(int64_t v) : kind_(Kind::Long) { num_.i = v; }
  Variant(double v) : kind_(Kind::Double) { num_.d = v; }
  Variant(std::string s) : kind_(Kind::Text), text_(std::move(s)) {}
  Variant(std::string_view s) : kind_(Kind::Text), text_(s) {}
  Variant(const char* s) : kind_(Kind::Text), text_(s) {}

  static Variant Null() {
    Variant v;
    v.kind_ = Kind::Null;
    return v;
  }
  static Variant Date(double oleDate) {
    Variant v(oleDate);
    v.kind_ = Kind::Date;
    return v;
  }
  static Variant Binary(std::string bytes) {
    Variant v(std::move(bytes));
    v.kind_ = Kind::Binary;
    return v;
  }

  Kind GetKind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::Empty; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsNumeric() const {
    return kind_ == Kind::Bool || kind_ == Kind::Long || kind_ == Kind::Double || kind_ == Kind::Date;
  }

  // Conversions as the original runtime makes them: Empty gives "" and 0; Null gives "" and 0
  // here too (callers that must tell Null apart test IsNull first); a text gives its leading number.
  std::string ToText() const;
  double ToDouble() const;
  int64_t ToLong() const;  // banker's rounding of doubles
  bool ToBool() const;

  // The raw payloads.
  int64_t RawLong() const { return num_.i; }
  double RawDouble() const { return num_.d; }
  const std::string& RawText() const { return text_; }

  bool operator==(const Variant& o) const;

 private:
  Kind kind_ = Kind::Empty;
  union {
    int64_t i;
    double d;
  } num_{0};
  std::string text_;
};

// Parses the texts of Jet date literals and text files: "m/d/yyyy[ h:mm[:ss][ AM|PM]]",
// "yyyy-mm-dd[ hh:mm[:ss]]", or a time alone. False when the text is no date.
bool ParseDateText(std::string_view text, double& oleDate);
}  // namespace qm::ado
