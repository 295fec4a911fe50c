#include "Interfaces/VELQOR/Public/VELQOR_Itab.hpp"

#include "Interfaces/VELQOR/Public/HandleAllocation.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"

namespace VELQOR {

namespace {

PreparedStatement& asPrepared(ConnectionItem& item) noexcept { return static_cast<PreparedStatement&>(item); }

}  // namespace

VELQOR_Retcode VELQOR_PreparedStatement::executeItab(void* parameterBlock, bool isLocalOperation) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).executeItab(parameterBlock, isLocalOperation); });
}

VELQOR_ItabReader* VELQOR_PreparedStatement::getItabReader() {
  return forward(static_cast<VELQOR_ItabReader*>(nullptr), false, [this](ConnectionItem& item) -> VELQOR_ItabReader* {
    ItabReader* reader = asPrepared(item).getItabReader();
    if (reader == nullptr || getStatementStorage() == nullptr) return nullptr;
    if (m_itabReader != nullptr && m_itabReader->m_reader == reader) return m_itabReader;
    mion::allocator& allocator = getStatementStorage()->m_allocator;
    deleteOnAllocator(allocator, m_itabReader);
    m_itabReader = newOnAllocator<VELQOR_ItabReader>(allocator, this, reader);
    return m_itabReader;
  });
}

VELQOR_ItabWriter* VELQOR_PreparedStatement::getItabWriter() {
  return forward(static_cast<VELQOR_ItabWriter*>(nullptr), false, [this](ConnectionItem& item) -> VELQOR_ItabWriter* {
    ItabWriter* writer = asPrepared(item).getItabWriter();
    if (writer == nullptr || getStatementStorage() == nullptr) return nullptr;
    if (m_itabWriter != nullptr && m_itabWriter->m_writer == writer) return m_itabWriter;
    mion::allocator& allocator = getStatementStorage()->m_allocator;
    deleteOnAllocator(allocator, m_itabWriter);
    m_itabWriter = newOnAllocator<VELQOR_ItabWriter>(allocator, this, writer);
    return m_itabWriter;
  });
}

VELQOR_ItabReader::~VELQOR_ItabReader() { (void)close(); }

VELQOR_Retcode VELQOR_ItabReader::read(unsigned maxFetchSize) {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    if (m_reader == nullptr || asPrepared(item).getItabReader() != m_reader) return VELQOR_NOT_OK;
    return m_reader->read(maxFetchSize);
  });
}

VELQOR_Retcode VELQOR_ItabReader::close() {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    if (m_reader == nullptr || asPrepared(item).getItabReader() != m_reader) return VELQOR_OK;
    return m_reader->close();
  });
}

std::int64_t VELQOR_ItabReader::getServerProcessingTime() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_reader != nullptr && asPrepared(item).getItabReader() == m_reader
               ? m_reader->getServerProcessingTime("ITAB READER")
               : 0;
  });
}
std::int64_t VELQOR_ItabReader::getServerCPUTime() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_reader != nullptr && asPrepared(item).getItabReader() == m_reader
               ? m_reader->getServerCPUTime("ITAB READER")
               : 0;
  });
}
std::int64_t VELQOR_ItabReader::getServerMemoryUsage() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_reader != nullptr && asPrepared(item).getItabReader() == m_reader
               ? m_reader->getServerMemoryUsage("ITAB READER")
               : 0;
  });
}

VELQOR_ItabWriter::~VELQOR_ItabWriter() { close(); }

VELQOR_Retcode VELQOR_ItabWriter::write() {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    if (m_writer == nullptr || asPrepared(item).getItabWriter() != m_writer) return VELQOR_NOT_OK;
    return m_writer->write();
  });
}

void VELQOR_ItabWriter::close() {
  m_statement->forward(0, false, [&](ConnectionItem& item) {
    if (m_writer != nullptr && asPrepared(item).getItabWriter() == m_writer) m_writer->close();
    return 0;
  });
}

std::int64_t VELQOR_ItabWriter::getServerProcessingTime() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_writer != nullptr && asPrepared(item).getItabWriter() == m_writer
               ? m_writer->getServerProcessingTime("ITAB WRITER")
               : 0;
  });
}
std::int64_t VELQOR_ItabWriter::getServerCPUTime() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_writer != nullptr && asPrepared(item).getItabWriter() == m_writer
               ? m_writer->getServerCPUTime("ITAB WRITER")
               : 0;
  });
}
std::int64_t VELQOR_ItabWriter::getServerMemoryUsage() const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return m_writer != nullptr && asPrepared(item).getItabWriter() == m_writer
               ? m_writer->getServerMemoryUsage("ITAB WRITER")
               : 0;
  });
}

}  // namespace VELQOR
