#include "dataflow/model/layout.h"

#include <cstring>

#include "dataflow/bin/bin.h"
#include "dataflow/element/info.h"
#include "dataflow/model/format.h"
#include "dataflow/model/messages.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

constexpr const char* kFont = "Helvetica Neue";
constexpr unsigned kFontSize = 10;

// Grey levels: each nested bin is a step darker, down to a limit.
constexpr unsigned kOuterShade = 238;
constexpr unsigned kShadeStep = 17;
constexpr unsigned kDarkestShade = 112;

struct Replacement {
  char from;
  const char* to;
};

String replaced(std::string_view text, std::initializer_list<Replacement> replacements) {
  String result;
  for (const char& c : text) {
    const auto* found = std::ranges::find(replacements, c, &Replacement::from);
    result += found == replacements.end() ? std::string_view(&c, 1) : found->to;
  }
  return result;
}

String inQuotes(std::string_view text) { return replaced(text, {{'\\', "\\\\"}, {'"', "\\\""}}); }

String inTable(std::string_view text) {
  return replaced(text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
}

const char* nameOf(const DataFlowPort& port) { return port.name() ? port.name() : ""; }

String identifierOf(const DataFlowPort& port) { return replaced(nameOf(port), {{'-', "_"}, {'.', "_"}, {':', "_"}}); }

const char* suffixOf(Direction direction) { return direction == Direction::In ? "-IN" : "-OUT"; }

void openTable(String& dot, const Element& element, const char* suffix) {
  appendFormat(dot,
               " \"%s%s\" [label=<<TABLE BGCOLOR=\"#ffffff\" CELLBORDER=\"0\" CELLPADDING=\"3\" CELLSPACING=\"0\" "
               "COLUMNS=\"*\" ROWS=\"*\" STYLE=\"ROUNDED\">\n",
               element.fullName.c_str(), suffix);
}

void closeTable(String& dot) { dot += " </TABLE>>];\n"; }

String portCell(const Element& element, Direction direction, size_t index) {
  if (index >= element.ports(direction).size()) return "<TD></TD>";
  const DataFlowPort& port = element.ports(direction)[index];
  const char* side = direction == Direction::In ? "LEFT" : "RIGHT";
  if (!port.name()) return format("<TD ALIGN=\"%s\">&nbsp;&bull;&nbsp;</TD>", side);
  return format("<TD PORT=\"%s%s\" ALIGN=\"%s\">%s</TD>", inTable(identifierOf(port)).c_str(),
                element.isBin() ? "" : suffixOf(direction), side, inTable(port.name()).c_str());
}

void addChannels(String& dot, const Element& bin, Direction direction) {
  if (bin.ports(direction).empty()) return;
  openTable(dot, bin, suffixOf(direction));
  appendFormat(dot, "  <TR><TD><FONT POINT-SIZE=\"%u\">%s<BR/>%s</FONT></TD></TR>\n", kFontSize, bin.shortName(),
               direction == Direction::In ? "in" : "out:0");
  for (size_t i = 0; i < bin.ports(direction).size(); ++i) dot += "  <TR>" + portCell(bin, direction, i) + "</TR>\n";
  closeTable(dot);
}

void addElement(String& dot, const Element& element) {
  openTable(dot, element, "");
  appendFormat(dot, "  <TR><TD COLSPAN=\"2\"><FONT POINT-SIZE=\"%u\">%s<BR/><I>%s</I></FONT></TD></TR>\n", kFontSize,
               element.shortName(), element.type->name);
  for (size_t i = 0; i < std::max(element.inputs.size(), element.outputs.size()); ++i) {
    dot += "  <TR>" + portCell(element, Direction::In, i) + portCell(element, Direction::Out, i) + "</TR>\n";
  }
  closeTable(dot);
}

// A bin has a node for each side, and any other element marks the side on its ports.
String edgeEnd(const Element& element, Direction side, const DataFlowPort& port) {
  const char* suffix = suffixOf(side);
  return format("\"%s%s\":\"%s%s\"", element.fullName.c_str(), element.isBin() ? suffix : "",
                inQuotes(identifierOf(port)).c_str(), element.isBin() ? "" : suffix);
}

DataFlowRC addEdges(String& dot, Bin& bin) {
  const std::span<const BinConnection> connections = bin.connections;
  for (size_t i = 0; i < connections.size(); ++i) {
    VRN_TRY(checkConnection(bin, connections[i]));
    const auto& [from, to] = connections[i];
    const Direction fromSide = from.element == kBinSlot ? Direction::In : Direction::Out;
    const Direction toSide = to.element == kBinSlot ? Direction::Out : Direction::In;
    dot += " " + edgeEnd(bin.element(from.element), fromSide, bin.sourcePort(from)) + ":e -> " +
           edgeEnd(bin.element(to.element), toSide, bin.destinationPort(to)) + ":w";
    if (i < bin.links.size()) {
      const DataFlowLink& link = bin.links[i];
      appendFormat(dot, "[style=solid arrowhead=onormal%s]",
                   !link.buffer                 ? ""
                   : link.cargo != Cargo::Bytes ? "noneobox"
                                                : "noneodot");
    }
    dot += ";\n";
  }
  return DataFlowRC::Ok;
}

String labelOf(Element& bin) {
  String type;
  String name;
  if (!failed(dataFlowGetString(bin, "task-type", type)) && !failed(dataFlowGetString(bin, "task-name", name))) {
    return format("%s\n%s : %s", bin.shortName(), inQuotes(type).c_str(), inQuotes(name).c_str());
  }
  dataFlowClearError(bin);
  return bin.shortName();
}

DataFlowRC dataFlowGraphCluster(Element& bin, unsigned shade, String& dot) {
  if (!bin.asBin()) return DataFlowRC::NotABin;
  appendFormat(dot, "\nsubgraph \"cluster_%s\" {\n label=\"%s\";\n", bin.fullName.c_str(), labelOf(bin).c_str());
  appendFormat(dot, " fillcolor=\"#%02x%02x%02x\";\n", shade, shade, shade);
  addChannels(dot, bin, Direction::In);
  for (const RcPtr<Element>& child : binOf(bin).children) {
    if (child->isBin()) {
      VRN_TRY(dataFlowGraphCluster(*child, shade > kDarkestShade ? shade - kShadeStep : shade, dot));
    } else {
      addElement(dot, *child);
    }
  }
  addChannels(dot, bin, Direction::Out);
  VRN_TRY(addEdges(dot, binOf(bin)));
  dot += "}\n";
  return DataFlowRC::Ok;
}

DataFlowRC writeText(Element& element, std::string_view text, ByteStream& stream) {
  return streamWriteAll(stream, text) ? DataFlowRC::Ok : reportStreamFailure(element, stream);
}

DataFlowRC dumpConfig(Bin& bin) {
  const BinConfig empty{};
  const BinConfig& config = bin.config() ? *bin.config() : empty;
  layout_messages::storedElementCounts(config.elementCount, config.elementCount);
  const auto shown = [](const char* text, uint32_t size) { return String(text ? textOf(text, size) : "(NULL)"); };
  size_t index = 0;
  for (const BinElement& element : arrayOf(config.elements, config.elementCount)) {
    layout_messages::storedElement(index++, shown(element.name, element.nameSize).c_str(),
                                   shown(element.type, element.typeSize).c_str());
  }

  layout_messages::storedConnectionCounts(config.connectionCount, config.connectionCount);
  index = 0;
  for (const BinConnection& connection : arrayOf(config.connections, config.connectionCount)) {
    VRN_TRY(checkConnection(bin, connection));
    const auto& [from, to] = connection;
    layout_messages::storedConnection(index++, bin.element(from.element).fullName.c_str(), nameOf(bin.sourcePort(from)),
                                      bin.element(to.element).fullName.c_str(), nameOf(bin.destinationPort(to)));
  }
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC writeLayout(Element& bin, ByteStream& stream) {
  String dot = format(
      "digraph \"%s dataflow layout\" {\n rankdir=LR;\n node [shape=none style=solid fontname=\"%s\" fontsize=%u];\n"
      " edge [style=dashed];\n style=filled;\n fontname=\"%s\";\n",
      bin.fullName.c_str(), kFont, kFontSize, kFont);
  const DataFlowRC rc = dataFlowGraphCluster(bin, kOuterShade, dot);
  VRN_TRY(writeText(bin, dot + "}\n", stream));
  return rc;
}

DataFlowRC writeCustomInit(Element& bin, ByteStream& stream) {
  constexpr size_t kLineLength = 70;
  Vector<String> typeNames;
  VRN_TRY(dataFlowGetInfo(dataFlowGetRoot(bin), InfoQuery::ModelIds, typeNames));

  String source;
  String list;
  size_t lineStart = 0;
  for (const String& typeName : typeNames) {
    const RcPtr<const DataFlowElement> type = findType(typeName);
    if (!type) continue;
    // The registration functions answer a dataflow code as int, not a VrnRC.
    appendFormat(source, "int %s(void);\n", type->linkName);
    const bool wrap = list.empty() || list.size() - lineStart + 1 + std::strlen(type->linkName) > kLineLength;
    if (wrap) lineStart = list.size();
    appendFormat(list, "%s%s,", wrap ? "\n    " : " ", type->linkName);
  }
  appendFormat(source,
               "VrnRC vrnCreateSession(VrnSession *s, const char *v, unsigned f);\n"
               "\n"
               "VrnRC vrnNewSubset(VrnSession *session, const char *version)\n"
               "{\n"
               "  VrnRC r = VRN_RC_OK;\n"
               "  int (*init[])(void) = {%s\n"
               "    NULL\n"
               "  };\n"
               "  int i;\n"
               "  for (i = 0; init[i]; i++)\n"
               "    if ((r = (VrnRC)init[i]()) != VRN_RC_OK) break;\n"
               "  if (r != VRN_RC_OK) return VRN_RC_ELEMENT_INIT_FAILED;\n"
               "  return vrnCreateSession(session, version, 1);\n"
               "}\n",
               list.c_str());
  return writeText(bin, source, stream);
}

DataFlowRC dataFlowDumpBin(Element& element) {
  if (!element.asBin()) return DataFlowRC::NotABin;
  Bin& bin = binOf(element);
  layout_messages::binName(element.fullName.c_str());
  VRN_TRY(dumpConfig(bin));
  layout_messages::liveElementCounts(bin.children.capacity() + 1, bin.slotCount());
  for (size_t slot = 0; slot < bin.slotCount(); ++slot) {
    const Element& listed = bin.element(slot);
    layout_messages::liveElement(slot, listed.fullName.c_str(), listed.type->name);
  }
  for (const RcPtr<Element>& child : bin.children) {
    if (!child->isBin()) continue;
    layout_messages::betweenBins();
    VRN_TRY(dataFlowDumpBin(*child));
  }
  return DataFlowRC::Ok;
}

}  // namespace vrn
