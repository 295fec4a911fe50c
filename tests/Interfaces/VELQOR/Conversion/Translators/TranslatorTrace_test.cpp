#include <gtest/gtest.h>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

class TracedItem : public RecordingItem {
 public:
  Tracer* getTranslatorTracer() const noexcept override { return tracer; }
  Tracer* tracer = nullptr;
};

TEST(TranslatorTrace, MethodFramesAndValueLinesWithEncryptedValuesMasked) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("translators.prt").c_str());
  tracer.setTraceOptions("d:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  {
    VisibleCipher cipher(ColumnCipher::Deterministic);
    StringTranslator plain(1, 1, parameter(11), false, false, false, item, true);
    Encrypted<StringTranslator> secret(&cipher, 2, 2, parameter(11), false, false, false, item, true);
    Encrypted<SmallIntTranslator> secretNumber(&cipher, 3, 3, parameter(2), item);
    Translator base(4, 4, parameter(11), item);
    PartBuffer buffer;
    const unsigned char visible[] = "visible";
    const unsigned char hidden[] = "hidden";
    std::int64_t seven = 7, six = 6;
    EXPECT_EQ(plain.translateUTF8Input(buffer.part, item, visible, &seven, 0, false), VELQOR_OK);
    EXPECT_EQ(secret.translateUTF8Input(buffer.part, item, hidden, &six, 0, false), VELQOR_OK);
    EXPECT_EQ(secretNumber.translateInput(buffer.part, item, 31337, nullptr), VELQOR_OK);
    EXPECT_EQ(plain.translateUTF8Input(buffer.part, item, nullptr, nullptr, 0, false), VELQOR_OK);
    EXPECT_EQ(base.translateInput(buffer.part, item, static_cast<signed char>(1), nullptr), VELQOR_NOT_OK);
  }
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("translators.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  for (const char* expected :
       {">StringTranslator::translateUTF8Input", ">GenericTranslator::addCharacterData", "visible",
        "data=*** (encrypted)", ">GenericNumericTranslator::translateInput(const int&)", "value=*** (encrypted)",
        "data=NULL", ">Translator::translateInput(char)", ">StringTranslator::addDataToParametersPart()"}) {
    EXPECT_NE(traced.find(expected), std::string::npos) << expected << "\n" << traced;
  }
  EXPECT_EQ(traced.find("hidden"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("31337"), std::string::npos) << traced;
}

TEST(TranslatorTrace, TheEncryptionTraceCategoryShowsEncryptedValues) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("cse.prt").c_str());
  tracer.setTraceOptions("d:C:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  {
    VisibleCipher cipher(ColumnCipher::Deterministic);
    Encrypted<StringTranslator> secret(&cipher, 2, 2, parameter(11), false, false, false, item, true);
    PartBuffer buffer;
    const unsigned char hidden[] = "hidden";
    std::int64_t six = 6;
    EXPECT_EQ(secret.translateUTF8Input(buffer.part, item, hidden, &six, 0, false), VELQOR_OK);
  }
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("cse.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  EXPECT_NE(traced.find("hidden"), std::string::npos) << traced;
}

}  // namespace
}  // namespace VELQOR::Conversion
