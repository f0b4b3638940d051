// Parsing one line of the interpreter: variables, carets, quotes and redirections.
#include "platform/cmd/InterpreterImpl.h"

namespace qm::cmd::detail {

// The value is appended as it stands and never scanned again, so a percent sign or ">" inside it
// stays plain text.
size_t Interpreter::Expand(std::string_view s, size_t i, std::string& out) const {
  // A doubled percent gives one literal percent, so "50%%" comes out as "50%".
  if (i + 1 < s.size() && s[i + 1] == '%') {
    out += '%';
    return i + 2;
  }
  size_t close = s.find('%', i + 1);
  if (close != std::string_view::npos && close > i + 1) {
    std::string_view name = s.substr(i + 1, close - i - 1);
    if (name.find('"') == std::string_view::npos) {
      out += VarValue(name);
      return close + 1;
    }
  }
  // With no closing percent, or a quote in the name, only this percent is copied. The caller then
  // reads the rest character by character, so a quote there still switches its quoted state.
  out += '%';
  return i + 1;
}

size_t Interpreter::Caret(std::string_view s, size_t i, std::string& out) const {
  const size_t n = s.size();
  if (i + 1 < n && s[i + 1] == '%') {
    std::string value;
    size_t next = Expand(s, i + 1, value);
    // With X empty, "^%X%&" has nothing to escape in the value, so "&" is taken as text and the
    // index moves past it.
    if (value.empty() && next < n) value += s[next++];
    out += value;
    return next;
  }
  if (i + 1 < n) out += s[i + 1];
  // A caret that ends the line is dropped. The index returned is then one past the length, so
  // callers must test with "<", not "!=".
  return i + 2;
}

// One pass over the raw line: quotes stay in the text, and inside them carets, percents and
// redirection signs are copied unread. Operators are looked for only in the raw line, so an "&"
// that comes from a variable's value cannot split or refuse it.
Parsed Interpreter::Parse(std::string_view s) const {
  Parsed p;
  bool quoted = false;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
      p.text += c;
      ++i;
      continue;
    }
    if (quoted) {
      p.text += c;
      ++i;
      continue;
    }
    if (c == '^') {
      i = Caret(s, i, p.text);
      continue;
    }
    if (c == '%') {
      i = Expand(s, i, p.text);
      continue;
    }
    if (c == '&' || c == '|') {
      p.ok = false;
      return p;
    }
    // A digit names a handle only at the start of a word: "echo 2>f" redirects handle 2, while
    // "echo a2>f" prints "a2" and redirects handle 1.
    bool tokenStart = i == 0 || Blank(s[i - 1]);
    bool handleDigit =
        std::isdigit(static_cast<unsigned char>(c)) && tokenStart && i + 1 < n && (s[i + 1] == '>' || s[i + 1] == '<');
    if (c == '<' || c == '>' || handleDigit) {
      Redirect r{Redirect::Out, 1, {}, -1};
      if (handleDigit) {
        r.handle = c - '0';
        c = s[++i];
      } else if (c == '<') {
        r.handle = 0;
      }
      ++i;
      if (c == '<') {
        r.kind = Redirect::In;
      } else if (i < n && s[i] == '>') {
        r.kind = Redirect::Append;
        ++i;
      }
      if (i < n && s[i] == '&') {
        // "2>&1" is stored as handle 2 with dupOf 1 and an empty target. Just one digit is read,
        // and "&" before anything else refuses the line.
        if (i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
          r.kind = Redirect::Dup;
          r.dupOf = s[i + 1] - '0';
          i += 2;
          p.redirects.push_back(r);
          continue;
        }
        p.ok = false;
        return p;
      }
      while (i < n && Blank(s[i])) ++i;
      // The target keeps its own quote state, so the outer one is still false afterwards. Its
      // quotes are dropped: >"a b".txt names the file "a b.txt".
      bool tq = false;
      while (i < n) {
        char t = s[i];
        if (t == '"') {
          tq = !tq;
          ++i;
          continue;
        }
        if (!tq) {
          // An "&" or "|" ends the target without being consumed, so the outer loop meets it next
          // and refuses the line.
          if (Blank(t) || t == '<' || t == '>' || t == '&' || t == '|') break;
          if (t == '^') {
            i = Caret(s, i, r.target);
            continue;
          }
          if (t == '%') {
            i = Expand(s, i, r.target);
            continue;
          }
        }
        r.target += t;
        ++i;
      }
      // A target can also be empty because its variable expanded to nothing; such a line is
      // refused.
      if (r.target.empty() || tq) {
        p.ok = false;
        return p;
      }
      p.redirects.push_back(std::move(r));
      continue;
    }
    p.text += c;
    ++i;
  }
  // A quote that never closes means a name broke out of its quotes (or a line of it was cut off):
  // the line is refused rather than guessed at.
  if (quoted) p.ok = false;
  return p;
}

}  // namespace qm::cmd::detail
