/*
 * Flattens authored lists of rules, letters, phones and words into records of parallel arrays and
 * byte pools, whose parts refer to one another by index or offset. A text rule set is gathered in
 * vectors first and copied into its record at the end. A pronunciation model is written into its
 * record step by step, letters before whatever is spelled with them and phones before whatever
 * names them. Where just the start of a list is stored, the list ends at the start of the next
 * one. Both builders work in locals, so a throw on the way leaves the caller with no record.
 */
#include "text_models.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/util/utf8.h"

namespace vrn {
namespace {

// A value of 65535 passes and 65536 throws, where a bare cast would wrap it to 0.
uint16_t narrow16(size_t value, const char* what) {
  if (value > UINT16_MAX) throw std::invalid_argument(std::string("too many ") + what);
  return static_cast<uint16_t>(value);
}

// The character must use up the whole text: "ab" throws although its "a" decodes. addCharacter
// calls this for the check alone and drops the code point.
uint32_t onlyCharacter(const std::string& text) {
  size_t position = 0;
  const uint32_t character = utf8_getNextChar(text, position);
  if (character == kNoCharacter || position != text.size()) throw std::invalid_argument("not one character: " + text);
  return character;
}

// ---- Normalisation rules.

struct TextLayout {
  // The rule arrays run in step, and so do the node arrays: a rule or node adds one element to
  // each of its arrays. One index and one count in the record therefore serve them all, which a
  // new case in addNode has to keep true.
  std::vector<uint16_t> ruleTag, ruleFirstNode, ruleFirstAlt, ruleReplacement, ruleFlags, altStartNode;
  std::vector<uint16_t> nodeFlags, nodeValue, nodeFirstEdge, edgeTarget, classFirstMember, classMember;
  std::string stringPool, charPool;

  // Just the offset is returned, so the closing zero is what marks the end. An empty string still
  // takes that byte and has an offset of its own. The limit is on where a string starts, not on
  // where it ends.
  uint16_t addString(const std::string& text) {
    const size_t offset = stringPool.size();
    stringPool += text;
    stringPool += '\0';
    return narrow16(offset, "string bytes");
  }
  uint16_t addCharacter(const std::string& character) {
    onlyCharacter(character);
    const size_t offset = charPool.size();
    charPool += character;
    // nodeValue holds either an offset into this pool or a marker such as kTextNodeTextEnd, so the
    // offsets must stay below that value to be told from it.
    if (offset >= kTextNodeTextEnd) throw std::invalid_argument("too many character bytes");
    return static_cast<uint16_t>(offset);
  }

  // A single character takes one member and a range three, with a zero character in the middle as
  // its mark. The range "0" to "9" as the first entry puts '0', zero and '9' at pool offsets 0, 1
  // and 2, and its members are 0, 1, 2.
  void addClass(const TextClass& textClass) {
    classFirstMember.push_back(narrow16(classMember.size(), "class members"));
    for (const auto& [low, high] : textClass.members) {
      classMember.push_back(addCharacter(low));
      if (high.empty()) continue;
      classMember.push_back(addCharacter(std::string(1, '\0')));
      classMember.push_back(addCharacter(high));
    }
  }

  void addNode(const TextNode& node, size_t base, size_t accept) {
    const uint16_t group = static_cast<uint16_t>(node.group << kTextNodeGroupShift);
    const uint16_t negate = node.negate ? kTextNodeNegate : 0;
    // Taken before the node's own edges are added. A node without edges gets the same start as the
    // node after it.
    nodeFirstEdge.push_back(narrow16(edgeTarget.size(), "edges"));
    // The flags decide what the value means: an offset into the character pool or a marker, a
    // class index, or an offset into the string pool.
    switch (node.kind) {
      case TextNode::Character:
        nodeFlags.push_back(group | negate);
        nodeValue.push_back(addCharacter(node.text));
        break;
      case TextNode::Class:
        nodeFlags.push_back(group | negate | kTextNodeClass);
        nodeValue.push_back(node.classIndex);
        break;
      case TextNode::Literal:
        nodeFlags.push_back(group | negate | kTextNodeLiteral);
        nodeValue.push_back(addString(node.text));
        break;
      case TextNode::TextStart:
      case TextNode::TextEnd:
      case TextNode::AnyCharacter:
        nodeFlags.push_back(group | negate);
        nodeValue.push_back(node.kind == TextNode::TextStart ? kTextNodeTextStart
                            : node.kind == TextNode::TextEnd ? kTextNodeTextEnd
                                                             : kTextNodeAnyCharacter);
        break;
    }
    for (const int next : node.next) {
      // Edges count within the rule, so they are checked against its own nodes before being
      // shifted by its base. Acceptance becomes the index just past the rule's last node: with
      // base 4 and 3 nodes, next {0, kTextAccept} is stored as 4 and 7. The order of the edges is
      // kept, as it is the order of trying.
      if (next != kTextAccept && (next < 0 || base + static_cast<size_t>(next) >= accept)) {
        throw std::invalid_argument("edge to no node");
      }
      edgeTarget.push_back(narrow16(next == kTextAccept ? accept : base + static_cast<size_t>(next), "nodes"));
    }
  }

  void addRule(const TextRule& rule) {
    // Both indices must be fixed before addNode makes nodeFlags grow.
    const size_t base = nodeFlags.size();
    const size_t accept = base + rule.nodes.size();
    ruleTag.push_back(rule.tag);
    ruleFirstNode.push_back(narrow16(base, "nodes"));
    ruleFirstAlt.push_back(narrow16(altStartNode.size(), "alternatives"));
    ruleReplacement.push_back(addString(rule.replacement));
    ruleFlags.push_back(rule.flags);
    for (const int start : rule.starts) {
      if (start < 0 || static_cast<size_t>(start) >= rule.nodes.size()) throw std::invalid_argument("no start node");
      altStartNode.push_back(narrow16(base + static_cast<size_t>(start), "nodes"));
    }
    for (const TextNode& node : rule.nodes) addNode(node, base, accept);
  }
};

// ---- Pronunciation models.

struct PronunLayout {
  // A reference, as are the pointers that groupExceptions takes into it, so the source must
  // outlive the layout.
  const PronunModel& source;
  RecordPtr<g2pronunC> model = newRecord<g2pronunC>();
  std::string pool;
  // Phones and sequences share one numbering, phones first. A name given twice stands for its
  // later symbol.
  std::map<std::string, size_t> symbols;  // Phones and sequences by name.

  explicit PronunLayout(const PronunModel& model) : source(model) {}

  // Adds neither a terminator nor a length. The caller appends its own end mark or records the
  // extent elsewhere.
  uint32_t addPool(const std::string& bytes) {
    const size_t offset = pool.size();
    pool += bytes;
    return static_cast<uint32_t>(offset);
  }

  size_t symbolOf(const std::string& name) const {
    const auto found = symbols.find(name);
    if (found == symbols.end()) throw std::invalid_argument("no phone " + name);
    return found->second;
  }

  // Turns a word into letter indices, so layLetters must have run. With `edges`, kWordEdge becomes
  // letterCount, the index just past the last letter; without it, that character is looked up like
  // any other and throws unless it is a letter.
  std::vector<uint8_t> lettersOf(const std::string& word, bool edges) const {
    std::vector<uint8_t> letters;
    for (size_t position = 0; position < word.size();) {
      if (edges && word[position] == kWordEdge) {
        letters.push_back(model->letterCount);
        ++position;
        continue;
      }
      const uint32_t character = utf8_getNextChar(word, position);
      size_t letter = 0;
      // The code point is put together from its halves: 0x10400 is stored as low 0x0400 and high
      // 1. Without a high array the upper half counts as 0.
      while (letter < model->letterCount &&
             (uint32_t{model->letterHighCount ? model->letterHigh[letter] : uint16_t{0}} << 16 |
              model->letterLow[letter]) != character) {
        ++letter;
      }
      if (letter == model->letterCount) throw std::invalid_argument("no letter in " + word);
      letters.push_back(static_cast<uint8_t>(letter));
    }
    return letters;
  }

  void layLetters() {
    std::vector<uint32_t> codePoints;
    for (size_t position = 0; position < source.letters.size();) {
      codePoints.push_back(utf8_getNextChar(source.letters, position));
      if (codePoints.back() == kNoCharacter) throw std::invalid_argument("bad letters");
    }
    // At most 254 letters, so that the boundary index, which equals the letter count, still fits
    // in a byte.
    if (codePoints.size() >= UINT8_MAX) throw std::invalid_argument("too many letters");
    const auto low = allocateArray(model->letterLow, model->letterCount, codePoints.size());
    for (size_t i = 0; i < codePoints.size(); ++i) low[i] = static_cast<uint16_t>(codePoints[i]);
    // The high halves are stored for all letters as soon as one letter needs them, and otherwise
    // not at all.
    if (std::ranges::any_of(codePoints, [](uint32_t c) { return c > UINT16_MAX; })) {
      const auto high = allocateArray(model->letterHigh, model->letterHighCount, codePoints.size());
      for (size_t i = 0; i < codePoints.size(); ++i) high[i] = static_cast<uint16_t>(codePoints[i] >> 16);
    }
  }

  void layPhones() {
    const size_t count = source.phones.size() + source.sequences.size();
    // Phones and sequences together number at most 255, so the total itself fits in a byte.
    // layLetterRules uses it as the symbol for no output.
    if (count > UINT8_MAX || source.phones.empty()) throw std::invalid_argument("bad phone count");
    const auto names = allocateArray(model->phoneName, model->phoneCount, count);
    for (size_t i = 0; i < source.phones.size(); ++i) {
      symbols[source.phones[i]] = i;
      names[i] = addPool(source.phones[i] + '\0');
    }
    // All sequences are named before any is spelled out, so that one used inside another is found
    // and refused as such, whatever their order. With 40 phones, sequence 1 is symbol 41 and its
    // offset is seqOffset[1].
    for (size_t i = 0; i < source.sequences.size(); ++i) {
      const size_t symbol = source.phones.size() + i;
      symbols[source.sequences[i].first] = symbol;
      names[symbol] = addPool(source.sequences[i].first + '\0');
    }
    const auto sequences = allocateArray(model->seqOffset, model->seqCount, source.sequences.size());
    for (size_t i = 0; i < source.sequences.size(); ++i) {
      std::string bytes;
      for (const std::string& phone : source.sequences[i].second) {
        const size_t symbol = symbolOf(phone);
        if (symbol >= source.phones.size()) throw std::invalid_argument("a sequence in a sequence");
        bytes += static_cast<char>(symbol);
      }
      bytes += static_cast<char>(kSequenceEnd);
      sequences[i] = addPool(bytes);
    }
  }

  void layLetterRules() {
    if (source.letterRules.size() > model->letterCount) throw std::invalid_argument("rules for no letter");
    std::vector<LetterRule> all;
    const auto first = allocateArray(model->letterFirstRule, model->letterCount, model->letterCount);
    for (size_t letter = 0; letter < model->letterCount; ++letter) {
      // Lists of 2, 0 and 3 rules give the starts 0, 2 and 2: a letter without rules shares its
      // start with the next letter.
      first[letter] = static_cast<uint32_t>(all.size());
      if (letter < source.letterRules.size())
        all.insert(all.end(), source.letterRules[letter].begin(), source.letterRules[letter].end());
    }
    allocateArray(model->ruleShape, model->letterRuleCount, all.size());
    allocateArray(model->ruleOutput, model->letterRuleCount, all.size());
    allocateArray(model->rulePattern, model->letterRuleCount, all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      const std::vector<uint8_t> pattern = lettersOf(all[i].pattern, true);
      if (pattern.size() > UINT8_MAX) throw std::invalid_argument("pattern too long");
      // The left context is the high byte and the pattern length, in letters rather than UTF-8
      // bytes, the low one. A left context of 1 with the pattern "#ab" gives 0x0103. The pooled
      // pattern has no terminator, so this length is what bounds it.
      model->ruleShape[i] = static_cast<uint16_t>(all[i].leftContext << 8 | pattern.size());
      model->ruleOutput[i] = static_cast<uint8_t>(all[i].output.empty() ? model->phoneCount : symbolOf(all[i].output));
      model->rulePattern[i] = addPool(std::string(pattern.begin(), pattern.end()));
    }
  }

  void layRewrites() {
    std::vector<uint16_t> elements;
    std::vector<uint32_t> from, to, sets;
    for (const RewriteRule& rule : source.rewrites) {
      // Pattern and replacement of a rule lie one after the other in `elements`. Two pattern
      // positions and one output give from 0 and to 2, and the next rule starts at 3.
      from.push_back(static_cast<uint32_t>(elements.size()));
      for (const auto& members : rule.pattern) {
        std::string bytes;
        for (const std::string& member : members) {
          if (member.starts_with('$')) {
            // References count down from 255 while phone symbols count up from 0: "$0" is byte 255
            // and "$2" is 253.
            bytes += static_cast<char>(UINT8_MAX - std::stoi(member.substr(1)));
          } else {
            bytes += static_cast<char>(symbolOf(member));
          }
        }
        elements.push_back(narrow16(sets.size(), "sets"));
        // Sets have no length or end mark. They lie back to back at the end of the pool, so a set
        // ends where the next begins and the last one where the pool ends. That holds as long as
        // nothing else is pooled between or after them.
        sets.push_back(addPool(bytes));
      }
      to.push_back(static_cast<uint32_t>(elements.size()));
      for (const std::string& output : rule.replacement) {
        // A pattern element is the index of a set, but a replacement element is a symbol itself,
        // or a position marked by kRewriteCopiesMatch.
        elements.push_back(output.starts_with('$')
                               ? static_cast<uint16_t>(kRewriteCopiesMatch | std::stoi(output.substr(1)))
                               : static_cast<uint16_t>(symbolOf(output)));
      }
    }
    setArray(model->rewriteFrom, model->rewriteCount, from);
    // Both arrays share this count, which is put back to zero before the second is set, as
    // setShared does in buildTextNormRules.
    model->rewriteCount = 0;
    setArray(model->rewriteTo, model->rewriteCount, to);
    setArray(model->rewriteElem, model->rewriteElemCount, elements);
    setArray(model->setFirst, model->setCount, sets);
  }

  // The exceptions of one spelling, filed under the index of its first two letters (the second may be the boundary)
  // with the letters after them.
  struct ExceptionGroup {
    size_t prefix;
    std::vector<uint8_t> rest;
    std::vector<const ExceptionWord*> entries;
  };

  // The groups in the order of their prefixes, and in the order of the source within one prefix.
  std::vector<ExceptionGroup> groupExceptions() const {
    const size_t boundary = model->letterCount;
    std::vector<ExceptionGroup> groups;
    std::map<std::vector<uint8_t>, size_t> byLetters;
    for (const ExceptionWord& exception : source.exceptions) {
      const std::vector<uint8_t> letters = lettersOf(exception.word, false);
      if (letters.empty()) throw std::invalid_argument("an empty exception");
      // Words spelled alike join one group, with their entries in source order. The map holds
      // positions in `groups`, which are valid only until the sort below.
      const auto [place, added] = byLetters.try_emplace(letters, groups.size());
      if (added) {
        const size_t second = letters.size() >= 2 ? letters[1] : boundary;
        // With 26 letters a to z the boundary is 26 and the factor 27: "cat" (2, 0, 19) gets
        // prefix 27 * 2 + 0 = 54 and rest {19}, while the lone "a" gets 0 + 26 = 26 and an empty
        // rest.
        groups.push_back(
            {(boundary + 1) * letters[0] + second,
             letters.size() > 2 ? std::vector<uint8_t>(letters.begin() + 2, letters.end()) : std::vector<uint8_t>{},
             {}});
      }
      groups[place->second].entries.push_back(&exception);
    }
    // layExceptions walks the groups once by rising prefix and would leave behind any that stood
    // out of order.
    std::ranges::stable_sort(groups, {}, &ExceptionGroup::prefix);
    return groups;
  }

  // Each entry: its flags, part of speech and variant, its number of phones, the phones, and where it has a next
  // entry, that entry's offset.
  void appendEntries(std::string& data, const std::vector<const ExceptionWord*>& entries) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      const bool more = i + 1 < entries.size();
      data +=
          static_cast<char>((more ? kEntryHasNext : 0) | entries[i]->posCode << kEntryPosShift | entries[i]->variant);
      data += static_cast<char>(entries[i]->phones.size());
      for (const std::string& phone : entries[i]->phones) data += static_cast<char>(symbolOf(phone));
      if (!more) continue;
      // The next entry starts right after this link, and its offset counts from the start of
      // `data`. So `data` must be the whole exception data so far, not a piece to be joined on
      // later. The lowest byte goes first: 300 is written as 0x2C, 0x01, then zeros if the link is
      // longer.
      const size_t next = data.size() + kEntryNextOffsetBytes;
      for (size_t byte = 0; byte < kEntryNextOffsetBytes; ++byte) data += static_cast<char>(next >> (8 * byte));
    }
  }

  void layExceptions() {
    // One slot for each pair of letters, the boundary included: 26 letters make 27 * 27 = 729. The
    // 254 letters that layLetters allows make 65025, which still fits in 16 bits.
    const size_t prefixes = (size_t{model->letterCount} + 1) * (size_t{model->letterCount} + 1);
    const std::vector<ExceptionGroup> groups = groupExceptions();
    std::string data;
    const auto firsts = allocateArray(model->prefixFirstException, model->prefixCount, narrow16(prefixes, "prefixes"));
    allocateArray(model->exceptionRestLength, model->exceptionCount, groups.size());
    allocateArray(model->exceptionRest, model->exceptionCount, groups.size());
    allocateArray(model->exceptionEntry, model->exceptionCount, groups.size());
    size_t group = 0;
    for (size_t prefix = 0; prefix < prefixes; ++prefix) {
      // The number of groups with a smaller prefix. A prefix without exceptions gets the same
      // number as the one after it, which makes its range empty.
      firsts[prefix] = static_cast<uint32_t>(group);
      for (; group < groups.size() && groups[group].prefix == prefix; ++group) {
        model->exceptionRestLength[group] = static_cast<uint8_t>(groups[group].rest.size());
        model->exceptionRest[group] = static_cast<uint32_t>(data.size());
        data.append(groups[group].rest.begin(), groups[group].rest.end());
        model->exceptionEntry[group] = static_cast<uint32_t>(data.size());
        appendEntries(data, groups[group].entries);
      }
    }
    // The exception bytes have a store of their own, apart from the pool, and their offsets count
    // within it.
    setArray(model->exceptionData, model->exceptionDataSize, data);
  }
};

}  // namespace

RecordPtr<textNormRulesC> buildTextNormRules(const std::vector<TextRule>& rules,
                                             const std::vector<TextClass>& classes) {
  TextLayout layout;
  for (const TextClass& textClass : classes) layout.addClass(textClass);
  for (const TextRule& rule : rules) layout.addRule(rule);

  auto record = newRecord<textNormRulesC>();
  textNormRulesC& r = *record;
  setArray(r.ruleTag, r.ruleCount, layout.ruleTag);
  // For the further arrays under a count that is already set. The vectors are equally long, so the
  // count comes out as it was.
  const auto setShared = [](auto*& array, uint16_t& count, const std::vector<uint16_t>& values) {
    count = 0;
    setArray(array, count, values);
  };
  setShared(r.ruleFirstNode, r.ruleCount, layout.ruleFirstNode);
  setShared(r.ruleFirstAlt, r.ruleCount, layout.ruleFirstAlt);
  setShared(r.ruleReplacement, r.ruleCount, layout.ruleReplacement);
  setShared(r.ruleFlags, r.ruleCount, layout.ruleFlags);
  setArray(r.altStartNode, r.altCount, layout.altStartNode);
  setArray(r.nodeFlags, r.nodeCount, layout.nodeFlags);
  setShared(r.nodeValue, r.nodeCount, layout.nodeValue);
  setShared(r.nodeFirstEdge, r.nodeCount, layout.nodeFirstEdge);
  setArray(r.edgeTarget, r.edgeCount, layout.edgeTarget);
  setArray(r.classFirstMember, r.classCount, layout.classFirstMember);
  setArray(r.classMember, r.classMemberCount, layout.classMember);
  // The view takes its length from the string, so the zeros inside the pool do not cut it short.
  setArray(r.stringPool, r.stringPoolSize, std::string_view(layout.stringPool));
  setArray(r.charPool, r.charPoolSize, std::string_view(layout.charPool));
  return record;
}

// The order of the steps matters: letter rules and exceptions need both letters and phones, and
// rewrites need the phones. The pool is copied last, once the steps that add to it are done.
RecordPtr<g2pronunC> buildPronunModel(const PronunModel& model) {
  PronunLayout layout(model);
  layout.layLetters();
  layout.layPhones();
  layout.layLetterRules();
  layout.layRewrites();
  layout.layExceptions();
  setArray(layout.model->pool, layout.model->poolSize, std::string_view(layout.pool));
  // A member of a local is not moved from by a plain return, so the move is spelled out to hand
  // over the reference.
  return std::move(layout.model);
}

}  // namespace vrn
