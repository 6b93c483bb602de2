// Random normalisation rules with the regular expression that does the same, for std::regex_replace to check them
// against. A rule starts with one character node and matches no empty text; a group spans all of its repetitions.
#pragma once

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model_builder/text_models.h"

namespace vrn::test {

inline TextNode textNode(TextNode::Kind kind, std::string text = "", bool negate = false) {
  return {.kind = kind, .text = std::move(text), .negate = negate};
}

// A regular expression, laid out as the matcher's nodes by the positions of its characters: every node is one
// character position, and its edges are the positions that may follow it, in the order of preference of a
// backtracking engine.
struct Piece {
  std::string regex;
  bool nullable = false;
  std::vector<int> first;
  std::vector<int> last;
};

class RandomTextRule {
 public:
  explicit RandomTextRule(std::mt19937& random) : random_(random) {}

  // A rule that starts with one character node, matches no empty text and has up to three groups.
  // The rule, its ECMAScript expression, and the replacement as std::regex_replace writes it.
  std::tuple<TextRule, std::string, std::string> make() {
    Piece whole = atom(false);
    if (pick(4) == 0) whole = concat(anchor(TextNode::TextStart, "^"), whole);
    const int tail = pick(4);
    for (int i = 0; i < tail; ++i) whole = concat(whole, item(pick(3) == 0 ? ++groups_ : 0));
    if (pick(5) == 0) whole = concat(whole, anchor(TextNode::TextEnd, "$"));
    for (const int position : whole.last) nodes_[position].next.push_back(kTextAccept);

    std::string replacement = "<";
    std::string format = "<";
    for (int group = 1; group <= groups_; ++group) {
      replacement += "\\" + std::to_string(group) + "\\.|";
      format += "$" + std::to_string(group) + "|";
    }
    TextRule rule{.nodes = nodes_, .starts = whole.first, .replacement = replacement + ">"};
    return {rule, "(?:" + whole.regex + ")", format + ">"};
  }

 private:
  int pick(int n) { return std::uniform_int_distribution(0, n - 1)(random_); }

  Piece position(TextNode node, std::string regex) {
    node.group = static_cast<uint8_t>(group_);
    nodes_.push_back(std::move(node));
    const int index = static_cast<int>(nodes_.size()) - 1;
    return {std::move(regex), false, {index}, {index}};
  }

  // An anchor consumes nothing, but a path must still go through it.
  Piece anchor(TextNode::Kind kind, const char* regex) { return position(textNode(kind), regex); }

  Piece atom(bool mayBeSequence) {
    switch (pick(mayBeSequence ? 5 : 4)) {
      case 0:
        return position(textNode(TextNode::AnyCharacter), ".");
      case 1: {
        const bool negate = pick(3) == 0;
        TextNode node{.kind = TextNode::Class, .classIndex = static_cast<uint16_t>(pick(3)), .negate = negate};
        const char* kClasses[] = {"a-c", "bd", "0-9a"};
        return position(node, std::string(negate ? "[^" : "[") + kClasses[node.classIndex] + "]");
      }
      case 2: {
        const bool negate = pick(4) == 0;
        const std::string c(1, "abcd"[pick(4)]);
        return position(TextNode{.kind = TextNode::Character, .text = c, .negate = negate},
                        negate ? "[^" + c + "]" : c);
      }
      case 3: {
        const std::string c(1, "ab1"[pick(3)]);
        return position(textNode(TextNode::Character, c), c);
      }
      default:
        return literalRun();
    }
  }

  // A literal string in the middle of a rule: one node.
  Piece literalRun() {
    const std::string text = pick(2) ? "ab" : "ba";
    return position(textNode(TextNode::Literal, text), "(?:" + text + ")");
  }

  Piece item(int group) {
    group_ = group;
    Piece piece = atom(true);
    if (pick(3) == 0) piece = alternate(piece, atom(true));
    if (pick(3) == 0) piece = concat(piece, atom(true));
    switch (pick(4)) {
      case 0:
        piece = repeat(piece, true, true, "*");
        break;
      case 1:
        piece = repeat(piece, false, true, "+");
        break;
      case 2:
        piece = repeat(piece, true, false, "?");
        break;
      default:
        break;
    }
    group_ = 0;
    if (group != 0) piece.regex = "(" + piece.regex + ")";
    return piece;
  }

  void follow(const std::vector<int>& from, const std::vector<int>& to) {
    for (const int p : from) nodes_[p].next.insert(nodes_[p].next.end(), to.begin(), to.end());
  }

  Piece concat(Piece a, const Piece& b) {
    follow(a.last, b.first);
    Piece joined{a.regex + b.regex, a.nullable && b.nullable, a.first, b.last};
    if (a.nullable) joined.first.insert(joined.first.end(), b.first.begin(), b.first.end());
    if (b.nullable) joined.last.insert(joined.last.begin(), a.last.begin(), a.last.end());
    return joined;
  }

  static Piece alternate(Piece a, const Piece& b) {
    a.regex = "(?:" + a.regex + "|" + b.regex + ")";
    a.first.insert(a.first.end(), b.first.begin(), b.first.end());
    a.last.insert(a.last.end(), b.last.begin(), b.last.end());
    return a;
  }

  Piece repeat(Piece piece, bool optional, bool loops, const char* op) {
    if (loops) follow(piece.last, piece.first);
    piece.regex = "(?:" + piece.regex + ")" + op;
    piece.nullable = piece.nullable || optional;
    return piece;
  }

  std::mt19937& random_;
  std::vector<TextNode> nodes_;
  int groups_ = 0;
  int group_ = 0;
};

// The classes that the rules use, and their members as an expression writes them.
inline const std::vector<TextClass> kRandomTextClasses = {
    {{{"a", "c"}}}, {{{"b", ""}, {"d", ""}}}, {{{"0", "9"}, {"a", ""}}}};

}  // namespace vrn::test
