/*
 * Prints the parameters, columns and routing data of a parsed statement as fixed-width text tables
 * on a trace stream. The record structs carry references, and the operators read through them
 * while printing, so the objects behind them must outlive the output expression. The routing
 * record writes two lines of its own and then chains the parameter and the location record. The
 * header texts and the widths given to the cell helper are matched by hand, so a change to one
 * needs the same change to the other.
 */
#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"

#include <cstdio>

#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"
#include "api/Communication/Protocol/EnumNames.hpp"

namespace VELQOR {

namespace {

constexpr std::uint32_t NoFraction = 32767;
constexpr std::int32_t MethodRoundRobin = 1, MethodHash = 2, MethodRange = 3, MethodHashUnsplit = 4,
                       MethodRangeUnsplit = 5;

// One left-adjusted item of a row, padded to width.
template <class T>
ostream& cell(ostream& os, int width, const T& value) {
  // A stream width holds for the next formatted output and then falls back to 0, so it is set
  // right before the value. A value longer than the width is not cut; it pushes the rest of its
  // row to the right.
  os.width(width);
  os << value;
  return os;
}

// Each text is three characters long, which lines the rows up under the "I/O " heading; the fourth
// character there is the blank before the nullable flag.
const char* modeName(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return "IN ";
    case 2:
      return "I/O";
    case 4:
      return "OUT";
    default:
      return "***";
  }
}

// Type, length and fraction of a row: "NVARCHAR        20     0     ".
ostream& describe(ostream& os, const Conversion::Translator& t) {
  const char* name = Communication::Protocol::dataTypeCodeName(t.typeCode);
  if (name != nullptr) {
    cell(os, 15, name);
  } else {
    // snprintf cuts the text to 15 characters plus the terminator. That is also the width of the
    // type column, so a large code can neither overrun the buffer nor shift the row.
    char unknown[16];
    std::snprintf(unknown, sizeof unknown, "INVALID(%u)", unsigned(t.typeCode));
    cell(os, 15, unknown);
  }
  os << ' ';
  cell(os, 6, t.length) << ' ';
  return cell(os, 5, t.fraction == NoFraction ? 0u : t.fraction) << ' ';
}

// Every item of the record left-adjusted; the caller's adjustment comes back after.
class LeftAdjusted {
 public:
  // The flags are saved before the manipulator changes them, and the destructor puts them back on
  // every way out of a printer, early returns included.
  explicit LeftAdjusted(ostream& os) : m_os(os), m_flags(os.flags()) { os << mion::left; }
  ~LeftAdjusted() { m_os.flags(m_flags); }
  // A copy would restore the saved flags a second time, at a moment when they may no longer apply.
  LeftAdjusted(const LeftAdjusted&) = delete;
  LeftAdjusted& operator=(const LeftAdjusted&) = delete;

 private:
  ostream& m_os;
  mion::ios_base::fmtflags m_flags;
};

}  // namespace

ostream& operator<<(ostream& os, const sqltraceparameter& record) {
  const ParseInfo& info = record.parseInfo;
  const int count = info.getParameterCount();
  if (count == 0) return os;
  const LeftAdjusted left(os);
  os << "PARAMETERS:";
  mion::endl(os);
  // With a table-typed parameter each row also says which parameter, and
  // which column of it, the descriptor stands for.
  const TableParameterMap* map = info.getTableParameterMap();
  // Header and rows both follow this flag. Since it includes the null test, the mapped branches
  // below can use the map without testing it again.
  const bool mapped = map != nullptr && map->hasTableParameter();
  os << "META_INDEX TYPE            LENGTH PREC  " << (mapped ? "PARAM_INDEX COL/I/O      " : "I/O ") << "NULLABLE";
  mion::endl(os);
  for (int i = 1; i <= count; ++i) {
    const Conversion::Translator* t = info.getParameterTranslator(unsigned(i));
    // The table ends at the first parameter without a descriptor.
    if (t == nullptr) break;
    cell(os, 10, i) << ' ';
    describe(os, *t);
    unsigned parameter = 0;
    unsigned column = 0;
    if (!mapped) {
      cell(os, 3, modeName(t->getMode()));
    } else if (map->getTableColumnIndex(unsigned(i), parameter, column)) {
      cell(os, 11, parameter) << " COL:";
      cell(os, 7, column) << ' ';
    } else {
      cell(os, 11, map->getNonTableParameterIndex(unsigned(i))) << ' ';
      cell(os, 12, modeName(t->getMode()));
    }
    os << ' ' << (t->isNullable() ? 1 : 0);
    mion::endl(os);
  }
  return os;
}

ostream& operator<<(ostream& os, const sqltracecolumn& record) {
  const int count = record.columns.size();
  if (count == 0) return os;
  const LeftAdjusted left(os);
  os << "COLUMNS (" << count << "):";
  mion::endl(os);
  os << "INDEX TYPE            LENGTH PREC";
  mion::endl(os);
  for (int i = 1; i <= count; ++i) {
    const Conversion::Translator* t = record.columns.translators()[i - 1];
    if (t == nullptr) break;
    cell(os, 5, i) << ' ';
    describe(os, *t);
    mion::endl(os);
  }
  return os;
}

ostream& operator<<(ostream& os, const sqltracelocation& record) {
  const PartingTree& tree = record.parseInfo.partingTree();
  const LeftAdjusted left(os);
  // A round robin node keeps no steps to print, so its volumes come from the location set, just as
  // for an empty tree.
  if (tree.isEmpty() || tree.rootMethod() == MethodRoundRobin) {
    const VolumeSet& locations = tree.locations();
    if (locations.empty()) return os;
    os << "LOCATIONS (" << locations.size() << "):";
    mion::endl(os);
    for (const SiteTypeVolumeID& id : locations) {
      os << "  " << id;
      mion::endl(os);
    }
    return os;
  }
  const mion::vector<PartingNode>& nodes = tree.nodes();
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const PartingNode& node = nodes[n];
    os << "PARTITIONING AT TREE NODE[" << n << "]";
    mion::endl(os);
    os << "  PARTITION PARAMETER INFORMATION:";
    mion::endl(os);
    for (const PartitionParam& param : node.params) {
      os << "  " << param.info;
      mion::endl(os);
    }
    if (node.method == MethodHash || node.method == MethodHashUnsplit) {
      os << "  HASH PARTITIONING" << (node.method == MethodHashUnsplit ? " WITHOUT SPLITTING BATCH" : "");
      mion::endl(os);
      os << "  PART#      SITE TYPE  VOLUME ID";
      mion::endl(os);
      os << "  -------------------------------";
      mion::endl(os);
      for (const auto& [part, step] : node.hashSteps) {
        // A step leading to a sub-node holds no volumes. The index printed here is the one shown
        // in that node's own heading.
        if (step.hasSubNode) {
          os << "  ";
          cell(os, 10, part) << " SUB-PARTING AT TREE NODE[" << step.subNodeIndex << "]";
          mion::endl(os);
          continue;
        }
        // A part with several volumes repeats its number: part 3 on two volumes gives two rows
        // that start with 3.
        for (std::size_t i = 0; i < step.volumes.size(); ++i) {
          os << "  ";
          cell(os, 10, part) << ' ';
          cell(os, 10, siteTypeName(step.volumes[i].siteType)) << ' ' << step.volumes[i].volumeId;
          mion::endl(os);
        }
      }
    } else if (node.method == MethodRange || node.method == MethodRangeUnsplit) {
      os << "  RANGE PARTITIONING" << (node.method == MethodRangeUnsplit ? " WITHOUT SPLITTING BATCH" : "");
      mion::endl(os);
      os << "    SITE TYPE  VOLUME ID";
      mion::endl(os);
      os << "    --------------------";
      mion::endl(os);
      for (std::size_t r = 0; r < node.rangeSteps.size(); ++r) {
        const RangeStep& step = node.rangeSteps[r];
        // Ranges are counted from 1 in the trace, tree nodes from 0.
        os << "  RANGE[" << r + 1;
        // The rest test has to come first, because a rest step has isRange set as well and its
        // bounds are empty.
        if (step.isRest) {
          os << "] REST:";
        } else if (step.isRange) {
          os << "] MULTI-VALUE [";
          // Bounds are counted bytes that may contain zero bytes, so they are written by length
          // and not as C strings. The closing parenthesis after the upper bound marks it as
          // exclusive.
          os.write(step.lowerBound.data(), long(step.lowerBound.size()));
          os << ", ";
          os.write(step.upperBound.data(), long(step.upperBound.size()));
          os << "):";
        } else {
          os << "] SINGLE-VALUE {";
          os.write(step.lowerBound.data(), long(step.lowerBound.size()));
          os << "}:";
        }
        mion::endl(os);
        if (step.hasSubNode) {
          os << "    SUB-PARTING AT TREE NODE[" << step.subNodeIndex << "]";
          mion::endl(os);
          continue;
        }
        for (std::size_t i = 0; i < step.volumes.size(); ++i) {
          os << "    ";
          cell(os, 10, siteTypeName(step.volumes[i].siteType))
              << ' ' << step.volumes[i].volumeId << " with affinity count " << step.affinityCount;
          mion::endl(os);
        }
      }
    }
  }
  return os;
}

ostream& operator<<(ostream& os, const sqltracestmtrouting& record) {
  os << "CLIENT CONNECTION ID: " << record.connectionID;
  mion::endl(os);
  // The statement id is looked up per connection, so the same parse information can show different
  // ids here.
  os << "STATEMENT ID: " << record.parseInfo.getStatementID(record.connectionID);
  mion::endl(os);
  return os << sqltraceparameter{record.parseInfo} << sqltracelocation{record.parseInfo};
}

}  // namespace VELQOR
