/*
 * Compiles a pattern into a small program of byte, split, jump and match instructions, then runs
 * it over a text by tracking every position the program could be at. The AnchoredPattern
 * constructor hands itself to PatternCompiler, whose Run strips the end anchors, parses by
 * recursive descent into a tree of Node, walks that tree with Emit and closes with one match
 * instruction. The parse functions share the cursor pos_ and the limit end_ and store byte sets
 * straight in the pattern, so nodes and instructions carry only an index into them. Matches just
 * reads the finished program.
 */
#include "platform/anchored_pattern.h"

#include <cstdint>

namespace platform {

namespace {

// The automaton of one pattern has at most this many instructions: counted
// repetitions copy what they repeat, and "((a{1000}){1000})" must not take
// the agent's memory.
constexpr size_t kMaxProgram = 20000;
// Groups nest at most this deep.
constexpr int kMaxDepth = 32;
constexpr int kMaxCount = 1000;

using ByteSet = std::bitset<256>;

// The parse tree. Only kSet uses `set`, an index into the pattern's sets_; only kRepeat uses min
// and max, and it has exactly one child. A kConcat without children matches the empty text, as in
// "a|".
struct Node {
  enum Kind { kSet, kConcat, kAlt, kRepeat } kind = kConcat;
  int set = -1;
  std::vector<Node> children;
  int min = 0;
  int max = -1;  // -1: without bound
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

ByteSet Range(unsigned char lo, unsigned char hi) {
  ByteSet s;
  // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop would
  // never end for hi = 255.
  for (unsigned c = lo; c <= hi; ++c) s.set(c);
  return s;
}

ByteSet Byte(unsigned char c) {
  ByteSet s;
  s.set(c);
  return s;
}

}  // namespace

// Works for one Run only, since the cursor is never reset. It keeps a view of the pattern and a
// reference to the output, so both must outlive it.
class PatternCompiler {
 public:
  PatternCompiler(std::string_view pattern, AnchoredPattern& out) : p_(pattern), end_(pattern.size()), out_(out) {}

  void Run() {
    if (!p_.empty() && p_[0] == '^') pos_ = 1;
    if (end_ > pos_ && p_[end_ - 1] == '$') {
      // A final "$" is an anchor only behind an even number of backslashes: in "a\$" there is one,
      // so the "$" is literal and stays; in "a\\$" there are two, which pair up, and the "$" is
      // dropped.
      size_t backslashes = 0;
      while (end_ - 1 - backslashes > pos_ && p_[end_ - 2 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) --end_;
    }
    Node root = ParseAlternatives(0);
    // ParseSequence stops at a ")" without taking it. Inside a group ParseAtom takes it; at depth
    // 0 nobody does, so whatever is left over begins with a stray one.
    if (pos_ != end_) Fail("a \")\" without its \"(\"");
    Emit(root);
    Push({AnchoredPattern::Op::kMatch});
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw PatternSyntaxError(why + " (at byte " + std::to_string(pos_ + 1) + ")");
  }
  bool AtEnd() const { return pos_ >= end_; }
  char Peek() const { return p_[pos_]; }

  int AddSet(const ByteSet& s) {
    out_.sets_.push_back(s);
    return static_cast<int>(out_.sets_.size() - 1);
  }
  Node SetNode(const ByteSet& s) {
    Node n;
    n.kind = Node::kSet;
    n.set = AddSet(s);
    return n;
  }

  Node ParseAlternatives(int depth) {
    Node alt;
    alt.kind = Node::kAlt;
    alt.children.push_back(ParseSequence(depth));
    while (!AtEnd() && Peek() == '|') {
      ++pos_;
      alt.children.push_back(ParseSequence(depth));
    }
    if (alt.children.size() == 1) return std::move(alt.children.front());
    return alt;
  }

  Node ParseSequence(int depth) {
    Node seq;
    seq.kind = Node::kConcat;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') seq.children.push_back(ParseRepeat(depth));
    return seq;
  }

  // A number of a counted repetition, or -1 when none stands at pos_.
  int ParseCount() {
    if (AtEnd() || !IsDigit(Peek())) return -1;
    long n = 0;
    while (!AtEnd() && IsDigit(Peek())) {
      n = n * 10 + (Peek() - '0');
      // Checked after each digit, so n stays below 10010 and a long row of digits cannot overflow
      // it.
      if (n > kMaxCount) Fail("a repetition count above " + std::to_string(kMaxCount));
      ++pos_;
    }
    return static_cast<int>(n);
  }

  // Reads one atom and the quantifier behind it, if there is one. The defaults 0 and -1 are those
  // of "*", so the other cases change only the bound that differs.
  Node ParseRepeat(int depth) {
    Node atom = ParseAtom(depth);
    if (AtEnd()) return atom;
    int min = 0, max = -1;
    switch (Peek()) {
      case '*': ++pos_; break;
      case '+': ++pos_; min = 1; break;
      case '?': ++pos_; max = 1; break;
      case '{': {
        ++pos_;
        min = ParseCount();
        if (min < 0) Fail("a \"{\" that begins no repetition count");
        max = min;
        if (!AtEnd() && Peek() == ',') {
          ++pos_;
          // -1 means "no bound" for "{2,}", but ParseCount also returns it when no digit follows,
          // as in "{2,x}"; the next line tells the two apart.
          max = AtEnd() || Peek() == '}' ? -1 : ParseCount();
          if (max == -1 && !AtEnd() && Peek() != '}') Fail("a malformed repetition count");
        }
        if (AtEnd() || Peek() != '}') Fail("a malformed repetition count");
        ++pos_;
        if (max != -1 && max < min) Fail("a repetition count whose bounds are out of order");
        break;
      }
      default: return atom;
    }
    if (!AtEnd() && Peek() == '?') ++pos_;  // lazy: the same for a whole match
    // Tested after the lazy mark is taken, so "a+?" passes while "a++" and "a+?*" are refused.
    if (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{'))
      Fail("a quantifier after a quantifier");
    Node rep;
    rep.kind = Node::kRepeat;
    rep.min = min;
    rep.max = max;
    rep.children.push_back(std::move(atom));
    return rep;
  }

  // An escape at pos_ ("\" and one character) into `set`; true when it
  // stands for one byte (which `*byte` then holds).
  bool ParseEscape(ByteSet& set, unsigned char* byte) {
    if (pos_ + 1 >= end_) Fail("a \"\\\" at the end");
    const char e = p_[pos_ + 1];
    pos_ += 2;
    const ByteSet digits = Range('0', '9');
    const ByteSet word = Range('a', 'z') | Range('A', 'Z') | digits | Byte('_');
    // The range from tab to carriage return is bytes 9 to 13, so vertical tab and form feed count
    // as space too.
    const ByteSet space = Byte(' ') | Range('\t', '\r');
    switch (e) {
      case 'd': set |= digits; return false;
      case 'D': set |= ~digits; return false;
      case 'w': set |= word; return false;
      case 'W': set |= ~word; return false;
      case 's': set |= space; return false;
      case 'S': set |= ~space; return false;
      case 'n': *byte = '\n'; break;
      case 'r': *byte = '\r'; break;
      case 't': *byte = '\t'; break;
      default:
        if (IsAlnum(e)) {
          // Steps back so that the position in the message is that of the backslash.
          pos_ -= 2;
          Fail(std::string("the escape \\") + e + ", which not every pattern syntax reads alike");
        }
        *byte = static_cast<unsigned char>(e);
    }
    set.set(*byte);
    return true;
  }

  Node ParseClass() {
    ++pos_;  // "["
    bool negate = false;
    if (!AtEnd() && Peek() == '^') {
      negate = true;
      ++pos_;
    }
    ByteSet set;
    bool first = true;
    for (;;) {
      if (AtEnd()) Fail("a \"[\" without its \"]\"");
      const char c = Peek();
      // `first` makes a leading "]" literal: "[]a]" holds "]" and "a", and so does the one in
      // "[^]]".
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      if (c == '[') Fail("a \"[\" inside a class (escape it)");
      first = false;
      unsigned char lo = 0;
      if (c == '\\') {
        // An escape such as \d has already added its whole set and has no single byte to begin a
        // range with. "[\d-z]" is refused, while in "[\d-]" the next round takes the "-" as a
        // literal.
        if (!ParseEscape(set, &lo)) {
          if (!AtEnd() && Peek() == '-' && pos_ + 1 < end_ && p_[pos_ + 1] != ']') Fail("a range from a class escape");
          continue;
        }
      } else {
        lo = static_cast<unsigned char>(c);
        ++pos_;
      }
      // A "-" right before the closing "]" is no range: "[a-]" holds "a" and "-".
      if (!AtEnd() && Peek() == '-' && pos_ + 1 < end_ && p_[pos_ + 1] != ']') {
        ++pos_;
        unsigned char hi = 0;
        if (Peek() == '\\') {
          // Only the byte in `hi` matters here; Range below adds it together with the rest.
          ByteSet ignored;
          if (!ParseEscape(ignored, &hi)) Fail("a range to a class escape");
        } else if (Peek() == '[') {
          Fail("a \"[\" inside a class (escape it)");
        } else {
          hi = static_cast<unsigned char>(Peek());
          ++pos_;
        }
        if (hi < lo) Fail("a range whose ends are out of order");
        set |= Range(lo, hi);
      } else {
        set.set(lo);
      }
    }
    // Flips all 256 bytes, so "[^a]" matches a line feed although "." does not.
    if (negate) set.flip();
    return SetNode(set);
  }

  // The caller must have checked that a byte stands at pos_. "|" and ")" need no case, because
  // ParseSequence stops before them.
  Node ParseAtom(int depth) {
    const char c = Peek();
    switch (c) {
      case '(': {
        if (depth >= kMaxDepth) Fail("groups nested deeper than " + std::to_string(kMaxDepth));
        ++pos_;
        // Both kinds of group give the same tree, since nothing is captured.
        if (!AtEnd() && Peek() == '?') {
          if (pos_ + 1 < end_ && p_[pos_ + 1] == ':') pos_ += 2;
          else Fail("a group of a kind other than (...) and (?:...)");
        }
        // The depth grows only here, which bounds the recursion of the parser and, through the
        // tree's height, that of Emit.
        Node inner = ParseAlternatives(depth + 1);
        if (AtEnd() || Peek() != ')') Fail("a \"(\" without its \")\"");
        ++pos_;
        return inner;
      }
      case '*':
      case '+':
      case '?':
      case '{': Fail("a quantifier with nothing to repeat");
      case '}':
      case ']': Fail(std::string("a \"") + c + "\" of its own (escape it)");
      case '^':
      case '$': Fail(std::string("a \"") + c + "\" inside the pattern (only its ends may hold one)");
      case '.': ++pos_; return SetNode(~Byte('\n'));
      case '[': return ParseClass();
      case '\\': {
        ByteSet set;
        unsigned char byte = 0;
        // The result can be dropped: the set is filled for a single byte and for a class escape
        // alike.
        ParseEscape(set, &byte);
        return SetNode(set);
      }
      default: ++pos_; return SetNode(Byte(static_cast<unsigned char>(c)));
    }
  }

  int Push(AnchoredPattern::Instruction i) {
    // Tested before each push, so nested counts stop at the limit instead of being expanded in
    // full first.
    if (out_.program_.size() >= kMaxProgram) throw PatternSyntaxError("the pattern repeats too much to be checked quickly");
    out_.program_.push_back(i);
    return static_cast<int>(out_.program_.size() - 1);
  }
  int Here() const { return static_cast<int>(out_.program_.size()); }

  // Appends the code for `n` so that a match of it runs on into whatever is pushed next. Forward
  // targets are not known yet and are filled in once Here() has reached them.
  void Emit(const Node& n) {
    using Op = AnchoredPattern::Op;
    // Push may move the instructions in memory, so they are patched by index through the vector
    // and never by a kept pointer.
    auto& code = out_.program_;
    switch (n.kind) {
      case Node::kSet: Push({Op::kByte, n.set}); return;
      case Node::kConcat:
        for (const Node& child : n.children) Emit(child);
        return;
      // "a|b" becomes 0: split to 1 or 3, 1: byte a, 2: jump to 4, 3: byte b. The last alternative
      // needs no split and no jump.
      case Node::kAlt: {
        std::vector<int> jumps;
        for (size_t i = 0; i < n.children.size(); ++i) {
          if (i + 1 == n.children.size()) {
            Emit(n.children[i]);
            break;
          }
          const int split = Push({Op::kSplit});
          code[split].x = split + 1;
          Emit(n.children[i]);
          jumps.push_back(Push({Op::kJump}));
          code[split].y = Here();
        }
        for (int j : jumps) code[j].x = Here();
        return;
      }
      case Node::kRepeat: {
        const Node& body = n.children.front();
        // The required copies come first. "a{2,}" then adds 2: split to 3 or 5, 3: byte a, 4: jump
        // to 2.
        for (int i = 0; i < n.min; ++i) Emit(body);
        if (n.max == -1) {
          const int loop = Push({Op::kSplit});
          code[loop].x = loop + 1;
          Emit(body);
          const int back = Push({Op::kJump});
          code[back].x = loop;
          code[loop].y = Here();
          return;
        }
        // Each optional copy has its own split, and all of them leave to the same end: "a{2,4}"
        // has splits at 2 and 4 that both lead to 6.
        std::vector<int> splits;
        for (int i = n.min; i < n.max; ++i) {
          const int split = Push({Op::kSplit});
          code[split].x = split + 1;
          splits.push_back(split);
          Emit(body);
        }
        for (int s : splits) code[s].y = Here();
        return;
      }
    }
  }

  std::string_view p_;
  size_t pos_ = 0;
  size_t end_;
  AnchoredPattern& out_;
};

AnchoredPattern::AnchoredPattern(std::string_view pattern) : text_(pattern) {
  PatternCompiler(pattern, *this).Run();
}

bool AnchoredPattern::Matches(std::string_view text) const {
  const size_t n = program_.size();
  // The threads of the automaton before and after one byte, each state at
  // most once (marked with the step that added it).
  std::vector<int> current, next, stack;
  // `step` starts at 1, so the zeros here mean "not yet added".
  std::vector<uint64_t> mark(n, 0);
  uint64_t step = 1;
  // Follows jumps and splits from `start` without reading a byte and lists only the byte and match
  // instructions it reaches.
  auto add = [&](std::vector<int>& list, int start) {
    stack.push_back(start);
    while (!stack.empty()) {
      const int pc = stack.back();
      stack.pop_back();
      // Besides dropping duplicates, this ends the circle of a loop whose body can be empty, such
      // as "(a*)*".
      if (mark[pc] == step) continue;
      mark[pc] = step;
      const Instruction& i = program_[pc];
      switch (i.op) {
        case Op::kJump: stack.push_back(i.x); break;
        case Op::kSplit:
          stack.push_back(i.y);
          stack.push_back(i.x);
          break;
        default: list.push_back(pc);
      }
    }
  };
  add(current, 0);
  for (unsigned char c : text) {
    ++step;
    next.clear();
    // A byte instruction goes on at pc + 1. A match instruction has no successor, so a match
    // reached before the end of the text is lost, which is what makes the whole text count.
    for (int pc : current)
      if (program_[pc].op == Op::kByte && sets_[program_[pc].x].test(c)) add(next, pc + 1);
    current.swap(next);
    if (current.empty()) return false;
  }
  // For an empty text these are still the positions reached from the start, so "a*" matches it and
  // "a" does not.
  for (int pc : current)
    if (program_[pc].op == Op::kMatch) return true;
  return false;
}

}  // namespace platform
