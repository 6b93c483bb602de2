/*
 * Turns grammar text into one network of words, in two stages. Definitions are taken off the front
 * one by one; each becomes a network whose references are replaced by copies of earlier networks,
 * and the last one is the result. What remains is read as attribute statements, which find their
 * words by the paths that the copies left in the labels. The paths can therefore be cut off only
 * after the attributes are set.
 */
#include "grammar/compile/grammar.h"

#include "core/base/arithmetic.h"
#include "grammar/compile/characters.h"
#include "grammar/compile/expression.h"
#include "grammar/network/splice.h"

namespace vrn {
namespace {

constexpr char kReferenceMark = '$';

// The definitions that have been read, with their references resolved.
class Definitions {
 public:
  // Takes them off the front of the text.
  Status read(std::string_view& text) {
    while (startsWithDefinition(text)) {
      StatusOr<DefinitionStatement> statement = utf8_getNextStatement(text);
      if (!statement.ok()) return statement.takeStatus();
      if (byName_.contains(statement->name)) {
        return grammarFailure(GRM_E_SYNTAX, "Redefinition of variable \"%s\" at %s", statement->name.c_str(),
                              excerpt(text).c_str());
      }
      StatusOr<Owned<grammarGraph>> graph =
          grammarCompileExpression(statement->expression, statement->name, ExpressionMode::Grammar);
      if (graph.ok()) graph = graphRemoveNullNodes(*std::move(graph));
      if (!graph.ok()) return graph.takeStatus();
      // The name is entered in the map only after this, so a definition that refers to itself
      // before any network has that name fails as undefined.
      VRN_TRY(resolveReferences(**graph));
      VRN_TRY(spend(graphFootprint(**graph)));
      // Set anew after each insertion, so the pointer is not read after the map has grown under
      // it.
      last_ = &(byName_[statement->name] = *std::move(graph));
      text.remove_prefix(statement->length);
    }
    if (!last_) return grammarFailure(GRM_E_SYNTAX, "Failed to compile grammar");
    return {};
  }

  Owned<grammarGraph> takeLast() { return std::move(*last_); }

 private:
  // The total covers the copies as well as the finished networks, since a chain such as a = x x; b
  // = $a $a; c = $b $b; doubles at each step.
  Status spend(size_t footprint) {
    footprint_ += footprint;
    if (footprint_ > kMaxGraphFootprint) return networkTooLarge();
    return {};
  }

  Status resolveReferences(grammarGraph& graph) {
    HashMap<uint32_t, Owned<grammarGraph>> copies;  // By the text of the reference.
    Vector<const grammarGraph*> parts(graph.nodes.size());
    for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
      const std::string_view label = graph.textOf(graph.nodes[node]);
      if (!label.starts_with(kReferenceMark)) continue;
      // Equal references in one definition share a copy, while $digit%a and $digit%b get one each.
      // The copies must live until graphReplaceNodes() has read them through `parts`.
      Owned<grammarGraph>& copy = copies[graph.nodes[node].name];
      if (!copy) {
        StatusOr<Owned<grammarGraph>> made = instantiate(label);
        if (!made.ok()) return made.takeStatus();
        copy = *std::move(made);
      }
      parts[node] = copy.get();
    }
    if (!copies.empty() && !graphReplaceNodes(graph, parts)) return networkTooLarge();
    return {};
  }

  StatusOr<Owned<grammarGraph>> instantiate(std::string_view reference) {
    const auto definition = byName_.find(textBefore(reference.substr(1), "%"));
    if (definition == byName_.end()) return grammarFailure(GRM_E_UNDEFINED_VARIABLE, "%s", excerpt(reference).c_str());
    const grammarGraph& graph = *definition->second;
    // Paid before the copy is made. The second term allows for the definition and argument that
    // each label may gain.
    VRN_TRY(spend(graphFootprint(graph) + graph.nodes.size() * reference.size()));
    return graphCopy(graph, definition->first, labelArgument(reference));
  }

  HashMap<String, Owned<grammarGraph>> byName_;
  Owned<grammarGraph>* last_ = nullptr;
  size_t footprint_ = 0;  // Of all that has been made.
};

// An empty text gives one empty part, so there is a front() to look at afterwards. The parts are
// views into the text.
void split(std::string_view text, char separator, Vector<std::string_view>& parts) {
  parts.clear();
  for (size_t end; (end = text.find(separator)) != text.npos; text.remove_prefix(end + 1)) {
    parts.push_back(text.substr(0, end));
  }
  parts.push_back(text);
}

// Sets the attributes of the words of a grammar whose labels still have their paths.
class AttributeSetter {
 public:
  explicit AttributeSetter(grammarGraph& graph) : graph_(graph) {}

  Status graphApplyAttribute(const AttributeStatement& statement) {
    split(statement.instances, '/', items_);
    if (namesDefinition(items_.front(), graph_.name())) items_.erase(items_.begin());

    // Kept from one statement to the next, separately for each kind, so a prior does not compete
    // with a garbage value. Only the first statement of a kind fills in kNoMatch.
    Vector<uint32_t>& depths = depths_[toInt(statement.kind)];
    depths.resize(graph_.nodes.size(), kNoMatch);
    bool changed = false;
    for (uint32_t node = 0; node < graph_.nodeCount(); ++node) {
      const uint32_t depth = matchDepth(graph_.textOf(graph_.nodes[node]));
      // kNoMatch is the greatest value, so this also skips words that do not match. At equal depth
      // the earlier statement stays.
      if (depth >= depths[node]) continue;
      depths[node] = depth;
      assign(graph_.nodes[node], statement);
      changed = true;
    }
    if (changed) return {};
    return grammarFailure(GRM_E_SYNTAX, "Instance spec '%s' doesn't match anything",
                          excerpt(statement.instances).c_str());
  }

 private:
  static constexpr uint32_t kNoMatch = UINT32_MAX;

  static bool namesDefinition(std::string_view item, std::string_view name) {
    return item.starts_with(kReferenceMark) && item.substr(1) == name;
  }

  // The casts lose nothing, as parseValue() has checked the number against the range of its field.
  static void assign(grammarNode& node, const AttributeStatement& statement) {
    if (statement.kind == AttributeKind::AcousticModel) node.net = static_cast<uint16_t>(statement.number);
    if (statement.kind == AttributeKind::Garbage) node.garbage = static_cast<int16_t>(statement.number);
    if (statement.kind == AttributeKind::Prior) node.prior = static_cast<int16_t>(statement.number);
    if (statement.kind == AttributeKind::DurW) node.durW = static_cast<int16_t>(statement.number);
  }

  // How many definitions lie between the word and what the last item matches. Items are matched from the outside in.
  uint32_t matchDepth(std::string_view label) {
    if (items_.empty()) return 0;
    // Take the label "one,digit,number". The loop runs from "number" at 2 down to "one" at 0, so
    // "$number" gives 2, "$digit" gives 1, and "$number/one" gives 0, passing over "digit".
    // "$digit/$number" gives kNoMatch, since "number" has gone by when it is wanted.
    split(label, ',', path_);
    size_t matched = 0;
    for (auto depth = static_cast<uint32_t>(path_.size()); depth-- != 0;) {
      const std::string_view part = textBefore(path_[depth], "%");
      const bool matches = depth == 0 ? items_[matched] == part : namesDefinition(items_[matched], part);
      if (matches && ++matched == items_.size()) return depth;
    }
    return kNoMatch;
  }

  grammarGraph& graph_;
  // Phonology comes after DurW in the enumeration and has no row here; readAttributes() handles it
  // without the setter.
  std::array<Vector<uint32_t>, toInt(AttributeKind::DurW) + 1> depths_;  // By kind and node: of the best match so far.
  Vector<std::string_view> items_;
  Vector<std::string_view> path_;
};

Status readAttributes(std::string_view text, grammarGraph& graph, Owned<widorderList>* widorder,
                      phonologyList* phonology) {
  AttributeSetter setter(graph);
  while (skipGrammarSpace(text, 0) < text.size()) {
    StatusOr<AttributeStatement> statement = utf8_getNextAttribute(text);
    if (!statement.ok()) return statement.takeStatus();
    text.remove_prefix(statement->length);

    if (statement->kind == AttributeKind::Phonology) {
      if (phonology) phonology->push_back({String(statement->instances), statement->mode});
    } else if (statement->kind == AttributeKind::Widorder) {
      if (!widorder) continue;
      if (*widorder) return grammarFailure(GRM_E_SYNTAX, "widorder can only be specified once in a grammar");
      *widorder = makeOwned<widorderList>(std::move(statement->words));
    } else {
      VRN_TRY(setter.graphApplyAttribute(*statement));
    }
  }
  return {};
}

}  // namespace

StatusOr<Owned<grammarGraph>> grammarCompile(std::string_view text, InstancePaths paths, Owned<widorderList>* widorder,
                                             phonologyList* phonology) {
  // A list left from an earlier call would make the first widorder statement look like a second
  // one.
  if (widorder) widorder->reset();
  if (phonology) phonology->clear();
  text = text.substr(0, text.find('\0'));
  // The comma separates the parts of a path in a label, so one from the text would read as a path.
  // The test covers the attributes too, and refuses even an escaped comma.
  if (text.find(',') != text.npos) return grammarFailure(GRM_E_SYNTAX, "Commas are not allowed in grammar definitions");

  if (StatusOr<size_t> length = utf8_length(text); !length.ok()) return length.takeStatus();
  Definitions definitions;
  VRN_TRY(definitions.read(text));
  Owned<grammarGraph> graph = definitions.takeLast();
  if (Status attributes = readAttributes(text, *graph, widorder, phonology); failed(attributes)) {
    if (widorder) widorder->reset();
    return attributes;
  }
  if (paths == InstancePaths::Strip) {
    graphStripInstancePaths(*graph);
  } else {
    graphRebuildPool(*graph);
  }
  return graph;
}

void graphStripInstancePaths(grammarGraph& graph) {
  // "one,digit,number" becomes "one"; a label without a comma keeps its text.
  graphRebuildPool(graph, [](String& label) { label.resize(textBefore(label, ",").size()); });
}

}  // namespace vrn
