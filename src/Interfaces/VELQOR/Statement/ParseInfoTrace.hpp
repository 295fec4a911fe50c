// Trace records of what a parse information holds: its parameters, a column
// table, and the routing decision of one request (the session and the
// statement id there, then the parameters
// and the locations). The callers decide whether the
// SQL trace is on; the printers only write.
#pragma once

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

class ParseInfo;

namespace Conversion {
class TranslatorCollection;
}

struct sqltraceparameter {
  const ParseInfo& parseInfo;
};

struct sqltracecolumn {
  const Conversion::TranslatorCollection& columns;
};

// The table locations, or the partition tree when it decides more than round robin.
struct sqltracelocation {
  const ParseInfo& parseInfo;
};

struct sqltracestmtrouting {
  const ParseInfo& parseInfo;
  int connectionID;
};

// Nothing without parameters.
ostream& operator<<(ostream& os, const sqltraceparameter& record);
// Nothing without columns.
ostream& operator<<(ostream& os, const sqltracecolumn& record);
// Nothing without locations and partition tree.
ostream& operator<<(ostream& os, const sqltracelocation& record);
ostream& operator<<(ostream& os, const sqltracestmtrouting& record);

}  // namespace VELQOR
