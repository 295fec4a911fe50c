#pragma once
// A request segment: message type, commit flag and command options in its
// header, and the helpers that add the parts requests commonly carry.

#include "api/Communication/Protocol/Segment.hpp"

namespace Communication::Protocol {

enum class SQLModeEnum : int { Nil = 0, Mode1 = 1, Default = 2 };

class RequestSegment : public Segment {
 public:
  using Segment::Segment;
  explicit RequestSegment(const Segment& segment) : Segment(segment.getRawSegment()) {}

  // Clears the header and writes offset, number, kind and message type; the SQL
  // mode and the commit flag are not stored.
  void Init(MessageTypeEnum type, SQLModeEnum mode, bool commit, int offset, int number);
  void MassInit(MessageTypeEnum type, SQLModeEnum& mode, bool commit, int offset, int number);

  MessageTypeEnum getMessageType() const;
  // A request whose table parameter data goes on in the next one changes its type once filled.
  void setMessageType(MessageTypeEnum type);
  bool getCommit() const;
  void setCommit(bool commit);
  CommandOptions getCommandOptions() const;
  void setCommandOption(CommandOptionEnum option);

  PI_Retcode addFetchSize(int fetchSize) { return addSingleIntPart(PartKindEnum::FetchSize, fetchSize); }
  PI_Retcode addStreamResult(int value) { return addSingleIntPart(PartKindEnum::OutputStreamResult, value); }
  PI_Retcode addFetchOffset(long long offset);
  Part addTableParameterPart(int count);

  Part addReadLOBPart() { return AddPart(PartKindEnum::ReadLobRequest, 0); }
  Part addLOBFlagPart() { return AddPart(PartKindEnum::LobFlags, 0); }
  Part addParametersPart() { return AddPart(PartKindEnum::Parameters, 0); }
  Part addSessionContextPart() { return AddPart(PartKindEnum::SessionContext, 0); }
  Part addClientContextInfoPart() { return AddPart(PartKindEnum::ClientContext, 0); }
  Part addDropStatementIDPart() { return AddPart(PartKindEnum::DropStatementId, 0); }
};

}  // namespace Communication::Protocol
