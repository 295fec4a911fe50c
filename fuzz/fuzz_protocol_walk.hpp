/*
 * Each walk function builds one or more typed readers on the same part and drives them until they
 * report an end, so the same bytes get read as options, rows, errors, metadata, LOBs, partitions
 * and table transfers. Bytes that a reader hands out as pointer and length go to touch, which
 * folds them into g_sink, the one piece of state the walks share. Otherwise the walks are
 * independent of each other, and walkPart runs them one after another. Most loops carry a fixed
 * cap besides the reader's own end condition.
 */
#pragma once
// Walks every reader of the protocol layer over one part and touches each byte a
// reader hands out, so that a pointer outside the received bytes shows up under
// AddressSanitizer.

#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "api/Communication/Protocol/TableTransferParts.hpp"
#include "api/Communication/Protocol/VarDataPart.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace fuzz_protocol {

using namespace Communication::Protocol;

// Volatile, so the compiler has to keep the stores and with them the reads that feed them. Inline
// gives all translation units including this header one common object.
inline volatile unsigned g_sink;

// With n equal to 0 nothing is dereferenced, so a null p is fine then. The sum may wrap, which is
// harmless for an unsigned.
inline void touch(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += b[i];
  }
  g_sink = g_sink + sum;
}

// Reads the part through three option readers: connect options, command info and result set
// options. Many results go unused; the calls are made for the reads they do inside the part.
inline void walkOptions(const Part& part) {
  ConnectOptionsPart options(part);
  options.reset();
  // The body runs before nextOption, so the current option is read even when no other follows. The
  // guard ends the loop if nextOption keeps returning PI_OK.
  for (int guard = 0; guard < 100000; ++guard) {
    unsigned length = 0;
    long long big;
    options.getCurrentInt8(big);
    if (const unsigned char* s = options.getCurrentString(length)) {
      touch(s, length);
    }
    if (options.nextOption() != PI_OK) {
      break;
    }
  }
  int value;
  static_cast<void>(options.getConnectionID(value));
  touch(&value, sizeof value);
  g_sink = g_sink + options.getClientReconnectWaitTimeout() + options.getEndiannes() + options.getDataFormat() +
           options.getQueryTimeoutSupport();
  unsigned length = 0;
  if (const unsigned char* s = options.getFullVersionString(length)) {
    touch(s, length);
  }
  TypeCodeSet set;
  options.getColumnWiseResultSetSupport(set);
  CommandInfoPart info(part);
  const unsigned char* module = nullptr;
  int line = 0;
  info.reset();
  if (info.getCommandInfo(module, length, line) == PI_OK && module) {
    touch(module, length);
  }
  ResultSetOptionPart rs(part);
  unsigned age;
  unsigned long long stamp;
  static_cast<void>(rs.getMaxAge(age));
  static_cast<void>(rs.getLastRefreshTimestamp(stamp));
}

// The inner loop steps through the options of one line, the outer one moves to the next line. Each
// level has its own guard.
inline void walkMultiLine(const Part& part) {
  TopologyInformationPart lines(part);
  for (int guard = 0; guard < 100000; ++guard) {
    for (int inner = 0; inner < 100000; ++inner) {
      unsigned length = 0;
      long long big;
      lines.getCurrentInt8(big);
      if (const unsigned char* s = lines.getCurrentString(length)) {
        touch(s, length);
      }
      if (lines.nextOption() != PI_OK) {
        break;
      }
    }
    if (lines.nextLine() != PI_OK) {
      break;
    }
  }
}

inline void walkVariableFields(const Part& part) {
  unsigned offset = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    unsigned length = 0;
    // The reader reports its end by leaving offset alone, not by returning null: a null field that
    // still moved offset, say from 4 to 5, is skipped and the walk goes on.
    const unsigned before = offset;
    const unsigned char* field = part.getNextVariableLengthString(offset, length);
    if (field) {
      touch(field, length);
    }
    if (offset == before) {
      break;
    }
  }
}

inline void walkRows(const Part& part) {
  VarDataPart rows(part);
  for (int guard = 0; guard < 100000 && rows.nextRow() == PI_OK; ++guard) {
    char* field;
    unsigned length;
    // No cap here: the row ends when nextField stops returning PI_OK. A null field is passed over
    // without ending the row.
    while (rows.nextField(field, length) == PI_OK) {
      if (field) {
        touch(field, length);
      }
    }
  }
}

inline void walkErrors(const Part& part) {
  ErrorPart errors(part);
  unsigned offset = 0;
  ErrorEntry entry;
  // The offset carries the position from one entry to the next, so entries must be read in order.
  // A zero or negative argument count means no entry is read.
  for (int i = 0; i < errors.getArgumentCount() && errors.getError(offset, entry) == PI_OK; ++i) {
    touch(entry.sqlState, 5);
    touch(entry.text, entry.textLength);
  }
}

inline void walkIds(const Part& part) {
  StatementIDPart ids(part);
  unsigned char id[8];
  // Ends solely on a result other than PI_OK, so it relies on getStatementID moving forward with
  // each call.
  while (ids.getStatementID(id) == PI_OK) {
    touch(id, sizeof id);
  }
  RowsAffectedPart rows(part);
  int count;
  for (int i = 0; i < 64 && rows.getRowsAffected(i, count) == PI_OK; ++i) {
    touch(&count, sizeof count);
  }
  FetchSizePart size(part);
  static_cast<void>(size.getFetchSize(count));
}

// walkPart calls this with extended both false and true, so the same bytes are read under both
// descriptor layouts.
inline void walkMetadata(const Part& part, bool extended) {
  ParameterMetadataPart parameters(part, extended);
  parameters.initialScan();
  ParameterMetaData p;
  unsigned length;
  for (int i = 0; i < 4096 && parameters.getDescriptor(i, p); ++i) {
    // The name offset comes out of the descriptor just read, so it is input too; getName must
    // answer null for one it can't serve.
    if (const unsigned char* name = parameters.getName(p.nameOffset, length)) {
      touch(name, length);
    }
    unsigned char flag;
    const unsigned char* extension;
    if (parameters.getFlag(i, flag, extension) && extension) {
      touch(extension, 16);
    }
  }
  ResultSetMetaDataPart columns(part, extended);
  columns.initialScan();
  ResultSetMetaData c;
  for (int i = 0; i < 4096 && columns.getDescriptor(i, c); ++i) {
    for (unsigned offset : {c.tableNameOffset, c.schemaNameOffset, c.columnNameOffset, c.columnLabelOffset}) {
      if (const unsigned char* name = columns.getName(offset, length)) {
        touch(name, length);
      }
    }
  }
}

// Request and reply readers alike run over the same bytes, five in all.
inline void walkLobs(const Part& part) {
  ReadLOBReplyPart reply(part);
  unsigned char locator[8];
  for (int guard = 0; guard < 100000; ++guard) {
    unsigned length;
    static_cast<void>(reply.getLocatorID(locator));
    if (const unsigned char* chunk = reply.getChunk(length)) {
      touch(chunk, length);
    }
    if (reply.nextLOB() != PI_OK) {
      break;
    }
  }
  WriteLOBRequestPart request(part);
  for (int guard = 0; guard < 100000; ++guard) {
    // Starts at 0 because the result of getChunkLength is ignored: if it fails without setting
    // length, touch reads nothing.
    unsigned length = 0;
    static_cast<void>(request.getChunkLength(length));
    if (const unsigned char* chunk = request.GetLOBDataPointer()) {
      // Pointer and length come from separate calls here, so this read also shows whether the two
      // agree.
      touch(chunk, length);
    }
    if (request.nextLOB() != PI_OK) {
      break;
    }
  }
  ReadLOBRequestPart read(part);
  long long offset;
  for (int i = 0; i < 64; ++i) {
    read.setIndex(i);
    if (read.getReadOffset(offset) != PI_OK) {
      break;
    }
  }
  FindLOBRequestPart find(part);
  char pattern[256];
  static_cast<void>(find.getPattern(pattern));
  FindLOBReplyPart found(part);
  // The body is empty because the call in the condition is the work; it stops at the first index
  // refused.
  for (int i = 0; i < 64 && found.getOffset(i, offset) == PI_OK; ++i) {
  }
}

inline void walkPartition(const Part& part) {
  PartitionInformationPart info(part);
  PartitionMethodEnum method;
  int ranges, parameters, assignments;
  // The counts below have no value unless getHeader succeeds. Returning here also skips the
  // TableLocationPart walk.
  if (!info.getHeader(method, ranges, parameters, assignments)) {
    return;
  }
  PartitionParameterInfo parameter;
  for (int i = 0; i < parameters && i < 4096 && info.getParameter(i, parameter); ++i) {
  }
  std::uint64_t at = info.entriesOffset();
  for (int i = 0; i < assignments && i < 4096; ++i) {
    const std::uint64_t size = info.assignmentEntrySize(at);
    // Entries vary in size, so each size gives the start of the next: from 40, sizes 12 and 20
    // lead to 52 and 72. A size of 0 would leave the walk on the same entry.
    if (size == 0) {
      break;
    }
    at += size;
  }
  TableLocationPart locations(part);
  unsigned char site;
  int volume;
  for (int i = 0; i < 64; ++i) {
    locations.setIndex(i);
    if (locations.getSiteVolumeID(site, volume) != PI_OK) {
      break;
    }
  }
}

inline void walkTableTransfer(const Part& part) {
  PlxRequestMetadata request(part);
  unsigned long length = 0;
  VersionId version;
  TransportTypeEnum transport;
  static_cast<void>(request.getTransportType(transport));
  static_cast<void>(request.getProtocolVersionId(&version));
  if (request.getSerializedMetadataLength(length) == PI_OK) {
    if (const unsigned char* p = request.getSerializedMetadataPtr(0, length)) {
      touch(p, length);
    }
  }
  unsigned char target[64];
  static_cast<void>(request.readSerializedMetadata(target, sizeof target, 8));
  PlxReplyMetadata reply(part);
  static_cast<void>(reply.getProtocolVersionId(&version));
  static_cast<void>(reply.getSerializedMetadataLength(length));
  static_cast<void>(reply.readSerializedMetadata(target, sizeof target, 0));
  g_sink = g_sink + static_cast<unsigned>(ChunkPartItab(part).getChunkLength());
  ChunkMetadata metadata;
  ChunkMetadataPartItab(part).getResultData(&metadata);
  ItabShmData shm;
  ItabShmPart(part).getShmData(&shm);
}

// Runs every reader over the part, whatever its kind claims, since a hostile
// peer chooses the kind too.
inline void walkPart(const Part& part) {
  // Covers the whole data area before any reader interprets it. The cast needs a length that isn't
  // negative, as -1 would turn into the largest size_t.
  touch(part.getReadData(), static_cast<std::size_t>(part.getBufferLength()));
  walkOptions(part);
  walkMultiLine(part);
  walkVariableFields(part);
  walkRows(part);
  walkErrors(part);
  walkIds(part);
  walkMetadata(part, false);
  walkMetadata(part, true);
  walkLobs(part);
  walkPartition(part);
  walkTableTransfer(part);
}

}  // namespace fuzz_protocol
