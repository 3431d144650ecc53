// The QNH taken from a weather answer's "data".

#include <gtest/gtest.h>

#include "core/log_repeats.h"
#include "support/recording_handover.h"
#include "traffic_service/weather.h"

using nlohmann::json;

// Each row gives a data object, the QNH expected back and the one marked line it must leave. The
// rows show 1013 returned whenever no usable value is found. Values up to 1080 are taken as they
// stand, and larger ones are read as hundredths of inHg, so 3010 gives 1019.
TEST(ExtractQnh, ValuesOfEveryKind)
{
    struct Row {
        json data;
        int qnh;
        const char* marked;  // a marked line that must be logged, or nullptr
    };
    // Numbers are rounded but text is cut at its point, so 1012.6 gives 1013 while "1009.8" gives
    // 1009. Only the exact key "QNH" is looked up.
    const std::vector<Row> rows = {
        {{{"QNH", 1013}}, 1013, nullptr},
        {{{"QNH", 1012.6}}, 1013, nullptr},
        {{{"QNH", 1012.5}}, 1013, nullptr},  // halves away from zero
        {{{"QNH", 2992}}, 1013, nullptr},    // hundredths of inHg
        {{{"QNH", 3010}}, 1019, nullptr},
        {{{"QNH", 1080}}, 1080, nullptr},
        {{{"QNH", 1081}}, 366, nullptr},
        {{{"QNH", "1009"}}, 1009, nullptr},
        {{{"QNH", "1009.8"}}, 1009, nullptr},
        {{{"QNH", "-5"}}, -5, nullptr},
        {{{"QNH", "Q1009"}}, 1013, "extractQNH: Q1009"},
        {{{"QNH", "99999999999"}}, 1013, "extractQNH: 99999999999"},
        {{{"QNH", 925}}, 925, nullptr},
        {{{"qnh", 1000}}, 1013, "No QNH found in data"},
        {json(), 1013, "No QNH found in data"},
        {json::array({1000}), 1013, "No QNH found in data"},
        {{{"QNH", true}}, 1013, "No QNH found in data"},
        {{{"QNH", nullptr}}, 1013, "No QNH found in data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data.dump());
        RecordingHandover fake;
        fake.install();
        faultLines().clear();  // the first fault of its kind is logged whole
        EXPECT_EQ(extractQNH(row.data), row.qnh);
        if (row.marked) {
            EXPECT_EQ(fake.markedLines(), std::vector<std::string>{row.marked});
        } else {
            EXPECT_TRUE(fake.markedLines().empty());
        }
    }
}

// Text too long to parse is logged and falls back to 1013. A number too large for the int result
// throws instead, as 99999999999 shows when given each way.
TEST(ExtractQnh, ValuesBeyondThirtyTwoBitsRaiseANarrowingError)
{
    RecordingHandover fake;
    fake.install();
    EXPECT_ANY_THROW(extractQNH(json{{"QNH", 1e12}}));
    EXPECT_ANY_THROW(extractQNH(json{{"QNH", 99999999999LL}}));
    EXPECT_ANY_THROW(extractQNH(json{{"QNH", 1e300}}));  // beyond single precision
    EXPECT_ANY_THROW(extractQNH(json{{"QNH", -1e300}}));
}
