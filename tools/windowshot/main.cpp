// vrmt-windowshot OUT.png [--check]: builds the main window on screen with a
// fixed scene (lamps, counters, a park airport, a message), reads it back and
// writes OUT.png, then the same with an error on the message line as
// OUT_error.png. With --check it also tests the band colours at fixed points,
// and that every check box shows its option as the program has it and as
// parameters.xml holds it, from the first paint on (read from the picture).
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "core/airport_services_fake.h"
#include "core/app_services.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/utils.h"
#include "platform/fltk/fltk_ui.h"
#include "png_image.h"
#include "shell/app_frame.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/window_paint.h"

namespace {

struct Probe {
    const char* name;
    int x;
    int y;
    std::uint32_t colour;  // 0x00BBGGRR
};

bool lf_near(const std::uint8_t* p, std::uint32_t c)
{
    const int want[3] = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                         static_cast<int>((c >> 16) & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > 8) return false;
    return true;
}

// Writes the window's picture; with probes, false when one does not hold.
bool lf_shoot(ui::Handle window, const std::filesystem::path& out, const std::vector<Probe>& probes)
{
    ui::driver::paint(window);
    for (int i = 0; i < 20; ++i) ui::fltk::pump(0.05);
    int w = 0;
    int h = 0;
    const std::vector<std::uint8_t> rgb = ui::fltk::capture(window, w, h);
    if (rgb.empty()) {
        std::fprintf(stderr, "vrmt-windowshot: the window could not be read\n");
        return false;
    }
    PngImage image(w, h, {});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(x)) * 3];
            image.set(x, y, {p[0], p[1], p[2]});
        }
    if (!image.save(out)) {
        std::fprintf(stderr, "vrmt-windowshot: cannot write %s\n", out.c_str());
        return false;
    }
    bool ok = true;
    if (!probes.empty() && (w != clientWidth || h != clientHeight)) {
        std::fprintf(stderr, "size %dx%d, expected %dx%d\n", w, h, clientWidth, clientHeight);
        ok = false;
    }
    for (const Probe& p : probes) {
        if (p.x >= w || p.y >= h) continue;
        const std::uint8_t* at = &rgb[(static_cast<std::size_t>(p.y) * static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(p.x)) * 3];
        if (!lf_near(at, p.colour)) {
            std::fprintf(stderr, "%s at (%d, %d): %02x%02x%02x\n", p.name, p.x, p.y, at[0], at[1], at[2]);
            ok = false;
        }
    }
    std::printf("%s\n", out.c_str());
    return ok;
}

// What the picture shows inside a check box's widget: ticked when the mark's
// pixels are there, dark or (inactive) grey, on the box's white or light grey.
// FLTK draws the box from 3 px right of the widget's left edge, its border 1 px
// wide: inside it 10 x 10 from (left + 4, top + 1).
bool lf_drawnTicked(const std::vector<std::uint8_t>& rgb, int w, int h, const ui::Rect& r)
{
    int mark = 0;
    for (int y = r.top + 1; y < r.top + 11; ++y)
        for (int x = r.left + 4; x < r.left + 14; ++x) {
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(x)) * 3];
            if ((p[0] + p[1] + p[2]) / 3 < 192) ++mark;
        }
    return mark >= 4;
}

// An option's text in parameters.xml; nothing when the file has no entry.
std::optional<std::string> lf_storedText(const pugi::xml_document& doc, const std::string& name)
{
    for (const pugi::xml_node entry : doc.child("parameters").children("parameter"))
        if (name == entry.attribute("name").as_string()) return std::string(entry.attribute("value").as_string());
    return std::nullopt;
}

// The texts an edit may show for the program's own value of its option
// ("" alone for a field the program empties while it is disabled): a time
// shift of none may be an empty field (as the window starts) or 0; the parking
// percentage and the fit's hours only while the parking controls are usable.
std::vector<std::string> lf_editTexts(const ParameterControl& control, bool enabled)
{
    if (const auto* f = dynamic_cast<const FloatEditParameter*>(&control))
        return {enabled ? gf_numberToText(f->get()) : std::string()};
    if (const auto* s = dynamic_cast<const EditStringParameter*>(&control)) return {s->get()};
    const auto* e = dynamic_cast<const EditParameter*>(&control);
    if (!e) return {};
    if (e == &parking_percentage) return {enabled ? vr::format("{}", e->get()) : std::string()};
    if (e->get() == 0) return {"", "0"};
    return {vr::format("{}", e->get())};
}

// Each control against the program's own state and parameters.xml: its
// enabled state as the program asked for it and as its widget shows it; a
// check box's check as the program has the option, as the control reports it,
// as drawn (read from the picture) and as stored; an edit's text and a combo
// box's chosen item as the program shows its option, as the widget shows it,
// and the option as stored. The names of those that differ.
std::vector<std::string> lf_controlsThatDiffer(ui::Handle window)
{
    ui::driver::paint(window);
    for (int i = 0; i < 10; ++i) ui::fltk::pump(0.05);
    int w = 0;
    int h = 0;
    const std::vector<std::uint8_t> rgb = ui::fltk::capture(window, w, h);
    pugi::xml_document doc;
    const bool stored = loadParametersDocument(doc);
    std::vector<std::string> differ;
    for (Parameter* record : allOptionRecords()) {
        const auto* control = dynamic_cast<const ParameterControl*>(record);
        const ui::Handle c = control ? controlHandle(*control) : 0;
        if (!c) continue;
        const std::optional<ui::fltk::ShownControl> shown = ui::fltk::shownControl(c);
        if (!shown) {
            differ.push_back(record->name() + " (no widget)");
            continue;
        }
        const bool enabled = ui::isWindowEnabled(c);
        std::string why;
        if (shown->enabled != enabled)
            why += vr::format(" the program has it {}, the widget is {};", enabled ? "enabled" : "disabled",
                              shown->enabled ? "active" : "inactive");
        const std::optional<std::string> inFile = stored ? lf_storedText(doc, record->name()) : std::nullopt;
        if (const auto* box = dynamic_cast<const CheckboxParameter*>(record)) {
            const bool drawn = lf_drawnTicked(rgb, w, h, ui::windowRect(c));
            std::optional<bool> boxInFile;
            if (stored) boxInFile = storedBoolValue(*box, doc);
            if (drawn != box->get() || ui::isChecked(c) != box->get() || shown->checked != box->get() ||
                (boxInFile && *boxInFile != box->get()))
                why += vr::format(" the program {}, parameters.xml {}, reported {}, widget {}, drawn {};", box->get(),
                                  boxInFile ? (*boxInFile ? "true" : "false") : "none", ui::isChecked(c),
                                  shown->checked, drawn);
        } else if (const auto* combo = dynamic_cast<const ComboParameter*>(record)) {
            const std::string own = vr::format("{}", combo->get());
            if (shown->text != own || (inFile && *inFile != own))
                why += vr::format(" the program {}, parameters.xml {}, widget \"{}\";", own, inFile.value_or("none"),
                                  shown->text);
        } else if (const std::vector<std::string> texts = lf_editTexts(*control, enabled); !texts.empty()) {
            const bool known = std::find(texts.begin(), texts.end(), shown->text) != texts.end() &&
                               std::find(texts.begin(), texts.end(), ui::windowText(c)) != texts.end();
            // Stored as the program has it (the percentage is the airport's, the hours MAX_FIT's).
            const auto* asInt = dynamic_cast<const IntParameter*>(record);
            const auto* asText = dynamic_cast<const StringParameter*>(record);
            const std::string own = asInt ? vr::format("{}", asInt->get()) : asText ? asText->get() : std::string();
            const bool storedOwn = !inFile || record == &parking_percentage || record == &ALL_INSTALL_PATH ||
                                   (!asInt && !asText) || *inFile == own;
            if (!known || !storedOwn)
                why += vr::format(" the program \"{}\", parameters.xml \"{}\", reported \"{}\", widget \"{}\";", texts[0],
                                  inFile.value_or("none"), ui::windowText(c), shown->text);
        }
        if (!why.empty()) differ.push_back(record->name() + " (" + why + ")");
    }
    return differ;
}

bool lf_controlsTrue(ui::Handle window, const char* moment, const std::string& odd = {})
{
    const std::vector<std::string> differ = lf_controlsThatDiffer(window);
    const bool ok = odd.empty() ? differ.empty() : differ.size() == 1 && differ[0].rfind(odd + " ", 0) == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", moment,
                     odd.empty() ? "controls that show another state:" : "the control set wrong not found alone:");
        for (const std::string& d : differ) std::fprintf(stderr, "  %s\n", d.c_str());
    }
    return ok;
}

void lf_scene(AirportServicesFake& airports)
{
    StatusPanel& s = statusPanel();
    s.simConnected = true;
    s.simRunning = true;
    s.userAircraftKnown = true;
    s.simLabel.set("Prepar3D v5 (5.4.9.28482)");
    s.userAcTitle.set("Boeing 737-800 KLM");
    s.standText.set("GATE D7");
    s.trafficLamp = 1;
    s.weatherLamp = 1;
    s.qnh = 1013;
    s.liveCount = 37;
    s.liveriesCount = 5312;
    s.orbxDone = true;
    s.airportLoaded = true;
    s.softPositionsUsed = true;
    s.weekNumber = 50;
    s.standCount = 212;
    s.liveParkedCount = 9;
    s.staticsInSlot = 64;
    s.wantedStands = 70;
    s.wantedPercentage = 30;
    s.averageStaticAgeHours = 3.5f;
    s.airportPublisher.set("Orbx");
    s.airportQuality.set("12/ 9");
    MainWindowState& w = mainWindow();
    w.loggedIn = true;
    w.restartMark = false;
    w.myOrbxCount = 4;
    w.myThirdpartyCount = 17;
    airports.park.code = "EHAM";
    airports.park.iata = "AMS";
    airports.reservedStand = "D7";
}

// The user on the real widgets: a check box, Enter in an edit, a choice, the close box.
bool lf_interact(ui::Handle window)
{
    const bool log = LOG.get();
    const std::int32_t park = MAX_PARK_SEL.get();
    ui::setWindowText(controlHandle(BLOCK_CALLSIGN), "klm123");
    const bool acted = ui::fltk::actOn(controlHandle(LOG)) && ui::fltk::actOn(controlHandle(BLOCK_CALLSIGN)) &&
                       ui::fltk::actOn(controlHandle(MAX_PARK_SEL)) && ui::fltk::actOn(window);
    ui::postQuitMessage(0);
    ui::runMessageLoop();
    struct Check {
        const char* what;
        bool ok;
    };
    const Check checks[] = {
        {"widgets found", acted},
        {"LOG switched", LOG.get() != log},
        {"callsign blocked", BLOCK_CALLSIGN.get() == "KLM123"},
        {"MAX_PARK_SEL chosen", MAX_PARK_SEL.get() != park},
        {"close asked", closingFlag.load()},
        {"window kept after the close", ui::isWindow(window)},
    };
    bool ok = true;
    for (const Check& c : checks) {
        if (!c.ok) std::fprintf(stderr, "interaction: %s failed\n", c.what);
        ok = ok && c.ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bool check = false;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else
            out = argv[i];
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: vrmt-windowshot OUT.png [--check]\n");
        return 2;
    }
    std::error_code ec;
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
    // The options at their defaults, in a folder of this run's own (runs side by side never share one).
    std::string pattern = (std::filesystem::temp_directory_path() / "vrmt_windowshot.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "vrmt-windowshot: no settings folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::filesystem::path folder = pattern;
    struct RemoveAtEnd {
        std::filesystem::path folder;
        ~RemoveAtEnd()
        {
            std::error_code e;
            std::filesystem::remove_all(folder, e);
        }
    } removeAtEnd{folder};
    setParametersFile(folder / "parameters.xml");
    // Options off that are on by default (and one on that is off): the window's
    // first paint must show them as stored.
    std::ofstream(folder / "parameters.xml")
        << "<?xml version=\"1.0\"?>\n<parameters>\n"
           "<parameter name=\"LIGHT_AIRCRAFT\" value=\"false\"/>\n"
           "<parameter name=\"HELICOPTERS\" value=\"false\"/>\n"
           "<parameter name=\"HIGH_PERF_AIRCRAFT\" value=\"false\"/>\n"
           "<parameter name=\"ALWAYS_ON_TOP\" value=\"true\"/>\n</parameters>\n";
    if (!ui::fltk::start()) {
        std::fprintf(stderr, "vrmt-windowshot: no display\n");
        return 1;
    }
    setAppServices(&shellAppServices());
    AirportServicesFake airports;
    if (!initInstance(programId)) return 1;
    const ui::Handle window = mainWindow().window.load();
    bool ok = !check || lf_controlsTrue(window, "first paint");
    enableStartupControls();
    for (ComboParameter* c : {&RANGE, &MAX_LIVE_SEL, &MAX_PARK_SEL, &MATCHING_DEPTH, &AR_ABOVE_HEIGHT, &AIRP_RANGE,
                              &AIRP_HEIGHT})
        c->fillControl();
    showIntParameterText(parking_percentage);
    showFloatParameterText(MAX_FIT_FL);
    lf_scene(airports);
    showMessage("VRMT_P3D will respond in 15 seconds ...", false);

    using namespace colour;
    const std::vector<Probe> common = {
        {"title band", 300, 3, black},      {"status band", 300, 50, black},  {"sim lamp", 411, 100, green},
        {"rt lamp", 439, 100, green},       {"option area", 875, 160, lightBlue},
        {"parking band", 875, 396, black}, {"white line", 300, 392, white},
    };
    std::vector<Probe> first = common;
    first.push_back({"message line", 870, 470, green});
    std::vector<Probe> second = common;
    second.push_back({"error line", 870, 470, red});

    ok = lf_shoot(window, out, check ? first : std::vector<Probe>{}) && ok;
    if (check) {
        // A control that shows another state or text than the program's must be found.
        ok = lf_controlsTrue(window, "with the controls") && ok;
        ui::setCheck(controlHandle(LIG_PRIORITIZE), !LIG_PRIORITIZE.get());
        ok = lf_controlsTrue(window, "a box set wrong", LIG_PRIORITIZE.name()) && ok;
        ui::setCheck(controlHandle(LIG_PRIORITIZE), LIG_PRIORITIZE.get());
        ui::setWindowText(controlHandle(DESTINATION), "EDDF");
        ok = lf_controlsTrue(window, "an edit's text set wrong", DESTINATION.name()) && ok;
        ui::setWindowText(controlHandle(DESTINATION), DESTINATION.get());
        ui::selectComboItem(controlHandle(MAX_LIVE_SEL), MAX_LIVE_SEL.choiceIndex(MAX_LIVE_SEL.get()) == 0 ? 1 : 0);
        ok = lf_controlsTrue(window, "a combo box's item set wrong", MAX_LIVE_SEL.name()) && ok;
        MAX_LIVE_SEL.fillControl();
        ui::fltk::setShownEnabled(controlHandle(FLUSH_STATIC), !ui::isWindowEnabled(controlHandle(FLUSH_STATIC)));
        ok = lf_controlsTrue(window, "a button's widget changed alone", FLUSH_STATIC.name()) && ok;
        ui::fltk::setShownEnabled(controlHandle(FLUSH_STATIC), ui::isWindowEnabled(controlHandle(FLUSH_STATIC)));
    }
    showError("SimConnect request error");
    std::filesystem::path errorOut = out;
    errorOut.replace_filename(out.stem().string() + "_error" + out.extension().string());
    ok = lf_shoot(window, errorOut, check ? second : std::vector<Probe>{}) && ok;
    if (check) ok = lf_interact(window) && ok;
    ui::fltk::stop();
    setOptionView(nullptr);
    setParametersFile({});
    return ok ? 0 : 1;
}
