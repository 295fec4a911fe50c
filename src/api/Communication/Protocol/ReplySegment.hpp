/*
 * Gives typed access to a reply segment's header and adds the parts a reply can carry. Packets
 * hand out these views over their buffer; Init prepares the header, the add methods append parts,
 * and FindParts reads them back. Builders returning PI_Retcode write and close a whole part, while
 * those returning Part hand it over open.
 */
#pragma once
// A reply segment: its function code and the reply-building helpers.

#include "api/Communication/Protocol/Segment.hpp"

namespace Communication::Protocol {

// Declares no fields of its own: what the methods set lives in the buffer, so views over the same
// raw segment see each other's changes.
class ReplySegment : public Segment {
 public:
  using Segment::Segment;
  explicit ReplySegment(const Segment& segment) : Segment(segment.getRawSegment()) {}

  // Clears the header, writes offset, number, kind 2 and the flag, and counts
  // the header in the segment and packet lengths when it fits.
  void Init(unsigned offset, short number, bool flag);

  // The two bytes read here hold the commit flag and command options in a request header, so the
  // value means something only for a reply. An empty segment gives Nil.
  FunctionCode getFunctionCode() const {
    return FunctionCode(m_rawSegment
                            ? static_cast<FunctionCodeEnum>(detail::load<short>(header() + SegmentHeader::FunctionCode))
                            : FunctionCodeEnum::Nil);
  }
  void setFunctionCode(FunctionCodeEnum code);

  // Stores in parts[i] the last part of kind kinds[i]; returns the matches made.
  int FindParts(int count, const PartKind* kinds, Part* parts) const;

  // sqlState must supply five bytes, which are copied without looking for a terminator; text is
  // not read when textLength is 0.
  PI_Retcode addErrorPart(int code, unsigned position, unsigned textLength, ErrorLevelEnum level, const char* sqlState,
                          const unsigned char* text);
  Part addErrorPart();
  PI_Retcode addRowsAffectedPart(int rows);
  // argumentCount is stored as given, while the output variant below stores 1.
  PI_Retcode addTARQIStreamPart(int streamId, const void* data, int length, int argumentCount);
  PI_Retcode addTARQOStreamPart(int streamId, const void* data, int length);
  Part addResultSetMetaDataPart(int columns);

  // The adders from here on reserve no body bytes; the caller appends the data and then closes the
  // part with ClosePart.
  Part addStreamDataPart() { return AddPart(PartKindEnum::StreamData, 0); }
  Part addPartitionInfoPart() { return AddPart(PartKindEnum::PartitionInfo, 0); }
  Part addReadLOBPart() { return AddPart(PartKindEnum::ReadLobReply, 0); }
  Part addWriteLOBPart() { return AddPart(PartKindEnum::WriteLobReply, 0); }
  Part addFindLOBPart() { return AddPart(PartKindEnum::FindLobReply, 0); }
  Part addPrintOptionsPart() { return AddPart(PartKindEnum::PrintOptions, 0); }
  // Unlike the overload taking a row count, this one writes no value and leaves the part open.
  Part addRowsAffectedPart() { return AddPart(PartKindEnum::RowsAffected, 0); }
  Part addConnectOptionsPart() { return AddPart(PartKindEnum::ConnectOptions, 0); }
  Part addTopologyInformationPart() { return AddPart(PartKindEnum::TopologyInformation, 0); }
  Part addTableLocationPart() { return AddPart(PartKindEnum::TableLocation, 0); }
  Part addTransactionFlagPart() { return AddPart(PartKindEnum::TransactionFlags, 0); }
  Part addTransactionIDPart() { return AddPart(PartKindEnum::TransactionId, 0); }
  Part addParameterMetaDataPart() { return AddPart(PartKindEnum::ParameterMetadata, 0); }
  Part addRowSlotImageParamMetaDataPart() { return AddPart(PartKindEnum::RowSlotImageParamMetadata, 0); }
  Part addResultSetOptionPart() { return AddPart(PartKindEnum::ResultSetOptions, 0); }
  Part addWorkloadReplayContextPart() { return AddPart(PartKindEnum::WorkloadReplayContext, 0); }
  Part addXATransactionInfoPart() { return AddPart(PartKindEnum::XATransactionInfo, 0); }
  Part addResultSetPart() { return AddPart(PartKindEnum::ResultSet, 0); }
  Part addColumnResultSetPart() { return AddPart(PartKindEnum::ColumnResult, 0); }
  Part addRowSlotImageResultSetPart() { return AddPart(PartKindEnum::RowSlotImageResultSet, 0); }
  Part addOutputParametersPart() { return AddPart(PartKindEnum::OutputParameters, 0); }
  Part addSessionVariablePart() { return AddPart(PartKindEnum::SessionVariable, 0); }
  Part addSQLReplyOptionsPart() { return AddPart(PartKindEnum::SQLReplyOptions, 0); }
  Part addIncompleteParameterPart() { return AddPart(PartKindEnum::IncompleteParameter, 0); }
};

}  // namespace Communication::Protocol
