// The document manager's proof windows: opening from the dialog (a failing file does not stop
// the others), one decode shared by two windows of a file, closing, the simulation toggles, the
// sampler's messages, and the displays a window stands on: moved, recalibrated, chosen by the user.
#include "documents/windows/proof_manager.h"

#include "shell/alert.h"
#include "shell/preferences.h"
#include "shell/string_table.h"
#include "foundation/carbon_file.h"
#include "render/page_convert.h"

#include "tests/support/temp_dir.h"
#include "tests/view/view_support.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using namespace vgtest;
using namespace vemoraVeriglow;
namespace fs = std::filesystem;

namespace {

// Fixtures and bundled profiles are found under the source tree that VERIGLOW_SOURCE_DIR names.
const fs::path kSource = VERIGLOW_SOURCE_DIR;
const fs::path kCmykTiff = kSource / "tests/view/fixtures/cmyk16-plasma-lzw.tif"; // ImageMagick's
const fs::path kRgbJpeg = kSource / "tests/view/fixtures/rgb8-plasma-icc.jpg";     // ImageMagick's
const fs::path kSrgb = kSource / "resources/profiles/Veriglow sRGB.icc";
// Display profiles no one here wrote, far enough apart to change every pixel.
const fs::path kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const fs::path kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";

// Turns a POSIX path into a FileLocation. Tests use it both to open files and to compare a proof's
// display profile location.
FileLocation locationOf(const fs::path& p)
{
    FSRef ref;
    nsp_MacCarbonFile::getFSRefByPosixPath(&ref, p.string());
    return FileLocation(ref);
}

// Two screens side by side (the offscreen configuration), "left" and "right".
class TwoDisplays : public DisplayServices {
public:
    // Lists both screens in map order, so kLeft comes first, and always succeeds.
    bool list_displays(std::vector<DisplayInfo>* displays) override
    {
        for (const auto& [id, name] : names)
            displays->push_back({id, name});
        return true;
    }
    uint32_t main_display_id() override { return kLeft; }
    // The screens cover x 0 to 2559 and y 0 to 1023, with x below 1280 on the left one. Any point
    // outside gives 0, which the move test uses as "off every display". The third argument is
    // ignored.
    uint32_t display_id_by_point(double x, double y, uint32_t) override
    {
        if (y < 0 || y >= 1024 || x < 0 || x >= 2560)
            return 0;
        return x < 1280 ? kLeft : kRight;
    }
    // Tests change `files` to recalibrate a display. An id with no entry returns false and leaves
    // *file unchanged.
    bool display_profile_file(uint32_t id, FileLocation* file) override
    {
        const auto f = files.find(id);
        if (f == files.end())
            return false;
        *file = locationOf(f->second);
        return true;
    }

    static constexpr uint32_t kLeft = 11, kRight = 22;
    std::map<uint32_t, std::string> names = {{kLeft, "left"}, {kRight, "right"}};
    std::map<uint32_t, fs::path> files;
};

// Keeps every signal in arrival order, so a test reads the latest with back().
struct SampleLog : SampleListener {
    std::vector<SampleSignal> seen;
    void listen(const SampleSignal& s) override { seen.push_back(s); }
};

// Each test gets temporary config, profile and file folders, the parameter, string and preference
// files, and one manager on two fake displays.
class ProofManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kAdobeRgb) && fs::exists(kProPhoto)) << "colord-data is a test package";
        ASSERT_TRUE(open_parambase_file("param.txt"));
        ASSERT_TRUE(open_stringbase_file(get_param_string_by_id(100)));
        read_string_by_region_code(1);
        ASSERT_TRUE(open_pref_file());
        // Records each alert's text and answers with its default button, so no dialog waits for
        // input.
        setAlertPresenter([this](const AlertRequest& r) {
            alerts_.push_back(r.message.toUTF8());
            return r.defaultButton;
        });
        ASSERT_TRUE(loadPictures(pictures_));
        ASSERT_EQ(pf::CreateNibReference((kSource / "resources/interface").string(), &nib_), pf::noErr);
        // left.icc and right-srgb.icc are sRGB, right.icc is Adobe RGB and recalibrated.icc is
        // ProPhoto. Moving from left to right therefore changes the pixels.
        fs::copy_file(kSrgb, profiles_ / "left.icc");
        fs::copy_file(kSrgb, profiles_ / "right-srgb.icc");
        fs::copy_file(kAdobeRgb, profiles_ / "right.icc");
        fs::copy_file(kProPhoto, profiles_ / "recalibrated.icc");
        displays_.files = {{TwoDisplays::kLeft, profiles_ / "left.icc"}, {TwoDisplays::kRight, profiles_ / "right.icc"}};
        // These window positions are static members, so they are reset here to make every test's
        // first window open at the same place.
        VGImageScrollWindowC1::lastWindowPosH_ = VGImageScrollWindowC1::kFirstWindowH;
        VGImageScrollWindowC1::lastWindowPosV_ = VGImageScrollWindowC1::kFirstWindowV;
        makeManager();
    }
    void TearDown() override
    {
        // Windows are closed and their events pumped before the manager goes. The global hooks are
        // then cleared in reverse order of SetUp.
        server_.close_all_window();
        pump();
        manager_.reset();
        pf::DisposeNibReference(nib_);
        nsp_MacCarbonFile::setChooseFileDialog(nullptr);
        setAlertPresenter(nullptr);
        close_pref_file();
        close_stringbase_file();
        close_parambase_file();
    }
    // Kept apart from SetUp so a test can build a second manager, as a new run would, over the
    // same preference file. changes_ counts calls to the proofs-changed callback.
    void makeManager()
    {
        manager_ = std::make_unique<VG_ProofManager>();
        manager_->set_display_services(&displays_);
        ProofWindowResources resources;
        resources.nib = nib_;
        resources.pictures = &pictures_;
        resources.cursors = &cursors_;
        manager_->set_window_resources(resources);
        manager_->set_proofs_changed_callback([this] { ++changes_; });
        manager_->startup();
    }
    // Maps each recorded alert text back to the string ids 3000 to 3012 whose text it equals,
    // keeping the order of the alerts.
    std::vector<long> alertIds() const
    {
        std::vector<long> ids;
        for (const auto& text : alerts_)
            for (long id = 3000; id <= 3012; ++id)
                if (get_string_by_id(id).toUTF8() == text)
                    ids.push_back(id);
        return ids;
    }
    // The proof of the window opened last.
    std::pair<VGImageScrollWindowC1*, Proof*> open(const fs::path& file) { return open(locationOf(file)); }
    // Opens one file and returns the one window in proofs not yet in shown_, after showing and
    // drawing it. It returns nulls if no new window appeared.
    std::pair<VGImageScrollWindowC1*, Proof*> open(const FileLocation& file)
    {
        const size_t before = manager_->proofs.size();
        EXPECT_TRUE(manager_->open_one_image(file));
        EXPECT_EQ(manager_->proofs.size(), before + 1);
        for (auto& [window, proof] : manager_->proofs)
            if (!shown_.count(window)) {
                shown_.insert(window);
                showActive(window);
                window->draw();
                return {window, &proof};
            }
        return {nullptr, nullptr};
    }
    // The window shows its image converted through the proof's own link, pixel for pixel.
    ::testing::AssertionResult showsProof(VGImageScrollWindowC1* w, const Proof& proof)
    {
        ImageViewC1* view = w->get_scroll_view()->get_image_view();
        // The pixel comparison only holds at 100 %, so any other scale fails at once.
        if (view->get_engine().get_scale() != 1.0)
            return ::testing::AssertionFailure() << "not at 100 %";
        const GenericImage& image = *proof.image.image;
        GenericImage page;
        page.create(page_format(image.format.width, image.format.height));
        // Converts the whole image through the proof's link into a fresh page, which the window
        // must then show at its origin.
        convert_page_rect(&page, image, proof.link.get(), 0, 0, image.format.width, image.format.height);
        return showsImageAtOrigin(w, view, page);
    }
    // Moves the window's content so that its centre is at global x, and ends the drag.
    void moveCentreTo(VGImageScrollWindowC1* w, int x)
    {
        pf::Rect r;
        pf::GetWindowBounds(w->get_window_ref(), &r);
        // For example, a window 600 wide centred at x 900 gets left edge 600.
        const int width = r.right - r.left;
        const int left = x - width / 2;
        // As the window manager moves a window the user drags.
        QWindow* frame = handle(w);
        // Only the horizontal position changes; the vertical offset stays as it is.
        frame->setPosition(frame->position() + QPoint(left - r.left, 0));
        pf::Rect now;
        // The comma operator reads the bounds again before each check. The loop pumps events, up
        // to 500 times in steps of 10, until the window manager reports the new left edge.
        for (int i = 0; i < 500 && (pf::GetWindowBounds(w->get_window_ref(), &now), now.left != left); ++i)
            pump(10);
        ASSERT_EQ(now.left, left);
        // Ends the drag as a user's drag would, so whatever waits for the drag's end runs before
        // the window is drawn.
        sendWindowEvent(w, pf::kEventWindowDragCompleted);
        w->draw();
    }

    // env_ comes after config_, so XDG_CONFIG_HOME is set from a folder that already exists.
    // Preferences are thus written into the temporary folder.
    TempDir config_, profiles_, files_;
    ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
    std::vector<std::string> alerts_;
    WindowServer server_;
    ImgResourceMng pictures_;
    CarbonCursorMng cursors_;
    pf::NibRef nib_ = nullptr;
    TwoDisplays displays_;
    std::unique_ptr<VG_ProofManager> manager_;
    // Windows that open() has already handed out, so the next call can pick out the new one.
    std::set<VGImageScrollWindowC1*> shown_;
    int changes_ = 0;
};

} // namespace

// Of the three chosen files, only the GIF is unreadable. The test expects exactly one alert, id
// 3000, two proofs, two decoded images and two change callbacks.
TEST_F(ProofManager, TheOpenDialogOpensEveryImageAndTellsOfTheOneThatIsNone)
{
    // A GIF header: a format the application does not read (PNG it does).
    const fs::path gif = files_ / "picture.gif";
    // Thirteen bytes of a GIF header are enough to be taken as a GIF rather than another format.
    writeFile(gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
    // The dialog lambda captures nothing, so the chosen list is static to be reachable from inside
    // it.
    static std::vector<fs::path> chosen;
    chosen = {kCmykTiff, gif, kRgbJpeg};
    nsp_MacCarbonFile::setChooseFileDialog([](std::vector<FSRef>& out, const std::vector<unsigned long>* types,
                                              unsigned long, const FSRef*, const UniString* title, bool multiple) {
        EXPECT_TRUE(multiple);
        // Every format read, then files of no type (the content decides).
        const std::vector<unsigned long> every = {
            nsp_MacCarbonFile::kFileTypeTIFF, nsp_MacCarbonFile::kFileTypeJPEG, nsp_MacCarbonFile::kFileTypePNG,
            nsp_MacCarbonFile::kFileTypeWebP, nsp_MacCarbonFile::kFileTypeHEIF, nsp_MacCarbonFile::kFileTypeAVIF,
            nsp_MacCarbonFile::kFileTypeJXL,  0};
        // The type filter must match exactly, in this order and ending with 0.
        EXPECT_TRUE(types && *types == every);
        EXPECT_EQ(title ? title->toUTF8() : "", get_string_by_id(3001).toUTF8());
        for (const fs::path& p : chosen) {
            FSRef ref;
            nsp_MacCarbonFile::getFSRefByPosixPath(&ref, p.string());
            out.push_back(ref);
        }
        return true;
    });
    manager_->open_image();
    EXPECT_EQ(alertIds(), std::vector<long>{3000});
    ASSERT_EQ(manager_->proofs.size(), 2u);
    EXPECT_EQ(manager_->images.size(), 2u);
    EXPECT_EQ(changes_, 2);
    std::set<std::string> titles;
    for (auto& [window, proof] : manager_->proofs) {
        EXPECT_TRUE(pf::IsWindowVisible(window->get_window_ref()));
        EXPECT_EQ(proof.window, window);
        // Only the first 22 characters of each title are compared.
        titles.insert(pf::GetWindowTitle(window->get_window_ref()).toUTF8().substr(0, 22));
    }
    // The CMYK file gets the preferred CMYK profile as its proof's source: its name follows.
    EXPECT_EQ(titles, (std::set<std::string>{"cmyk16-plasma-lzw.tif", "rgb8-plasma-icc.jpg"}));
    EXPECT_TRUE(manager_->isSomeProofDocumentOpen());
}

TEST_F(ProofManager, TwoWindowsOfOneFileShareOneDecodeUntilBothAreClosed)
{
    const fs::path path = files_ / "shared.tif";
    fs::copy_file(kCmykTiff, path);
    const FileLocation copy = locationOf(path);
    auto [first, firstProof] = open(copy);
    ASSERT_TRUE(first);
    // The second window must not read the file again.
    fs::remove(path);
    auto [second, secondProof] = open(copy);
    ASSERT_TRUE(second);
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(manager_->images.size(), 1u);
    EXPECT_EQ(firstProof->image.image.get(), secondProof->image.image.get());
    EXPECT_TRUE(showsProof(second, *secondProof));
    // The user tells the two windows apart by their titles.
    const std::string firstTitle = pf::GetWindowTitle(first->get_window_ref()).toUTF8();
    const std::string secondTitle = pf::GetWindowTitle(second->get_window_ref()).toUTF8();
    EXPECT_NE(firstTitle, secondTitle);
    // The second window of the same file carries the suffix "(2)".
    EXPECT_NE(secondTitle.find("shared.tif (2)"), std::string::npos) << secondTitle;

    EXPECT_TRUE(server_.close_window(first));
    EXPECT_EQ(manager_->proofs.size(), 1u);
    EXPECT_EQ(manager_->images.size(), 1u) << "the other window still shows the image";
    EXPECT_TRUE(server_.close_window(second));
    EXPECT_TRUE(manager_->proofs.empty());
    EXPECT_TRUE(manager_->images.empty());
    EXPECT_FALSE(manager_->isSomeProofDocumentOpen());
    // Four callbacks: two opens and two closes.
    EXPECT_EQ(changes_, 4);
}

// A file of three images, as tiffcp writes the pages of its inputs one after another, opens its
// first image, and the title counts the images; a file of one image says nothing of pages.
TEST_F(ProofManager, AFileOfSeveralImagesShowsTheFirstAndTheTitleCountsThem)
{
    const fs::path three = files_ / "three.tif";
    const std::string source = "'" + kCmykTiff.string() + "'";
    // Needs tiffcp on the PATH. The file's three images are copies of the same CMYK TIFF.
    ASSERT_EQ(std::system(("tiffcp " + source + " " + source + " " + source + " '" + three.string() + "'").c_str()), 0);
    auto [window, proof] = open(three);
    ASSERT_TRUE(window);
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(showsProof(window, *proof));
    const std::string title = pf::GetWindowTitle(window->get_window_ref()).toUTF8();
    // rfind at position 0 checks that the title starts with this text.
    EXPECT_EQ(title.rfind("three.tif (page 1 of 3)", 0), 0u) << title;
    auto [single, singleProof] = open(kCmykTiff);
    ASSERT_TRUE(single);
    const std::string plain = pf::GetWindowTitle(single->get_window_ref()).toUTF8();
    EXPECT_EQ(plain.find("page"), std::string::npos) << plain;
}

TEST_F(ProofManager, TheSimulationTogglesGiveTheirModesAndTheTitleSaysSo)
{
    auto [window, proof] = open(kCmykTiff);
    ASSERT_TRUE(window);
    // A click is a press and a release at the button's centre.
    auto click = [w = window](int32_t message) {
        Rect r = w->get_button(message)->get_local_view_rect();
        press(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        release(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    const std::string paper = get_string_by_id(2316).toUTF8(), ink = get_string_by_id(2317).toUTF8();
    // The five steps take both toggles on and off in turn. The second one checks that the black
    // ink button turns paper white off.
    const struct {
        int32_t button;
        int32_t mode;
        std::string suffix; // the end of the title
    } steps[] = {
        {kWhiteBlackButton, kSimulatePaperWhite, paper},
        {kBlackInkButton, kSimulateBlackInk, ink}, // the window turns paper white off
        {kBlackInkButton, kSimulateNone, ""},
        {kWhiteBlackButton, kSimulatePaperWhite, paper},
        {kWhiteBlackButton, kSimulateNone, ""},
    };
    for (const auto& s : steps) {
        const auto before = proof->link.get();
        click(s.button);
        EXPECT_EQ(proof->setting.simulate, s.mode);
        EXPECT_NE(proof->link.get(), before) << "a new link replaces the one the view holds";
        EXPECT_EQ(window->get_scroll_view()->get_image_view()->get_engine().get_colorspace().get(), proof->link.get());
        const std::string title = pf::GetWindowTitle(window->get_window_ref()).toUTF8();
        // An empty suffix always matches, so for the none mode the check below instead requires
        // that neither simulation text appears.
        const bool endsWith = title.size() >= s.suffix.size() && title.compare(title.size() - s.suffix.size(), s.suffix.size(), s.suffix) == 0;
        EXPECT_TRUE(endsWith && (s.mode != kSimulateNone || (title.find(paper) == std::string::npos &&
                                                             title.find(ink) == std::string::npos)))
            << title;
        window->draw();
        EXPECT_TRUE(showsProof(window, *proof));
    }
}

TEST_F(ProofManager, ThePointerOverTheImageReachesTheRegisteredSampler)
{
    SampleLog log;
    auto [window, proof] = open(kRgbJpeg);
    ASSERT_TRUE(window);
    const QRect area = imageArea(window->get_scroll_view()->get_image_view());
    // Moves made before any listener is set must produce no signal.
    moveTo(window, area.left() + 10, area.top() + 10);
    EXPECT_TRUE(log.seen.empty()) << "no panel is registered yet";
    manager_->set_sample_listener(&log);
    moveTo(window, area.left() + 20, area.top() + 12);
    ASSERT_FALSE(log.seen.empty());
    const SampleSignal& s = log.seen.back();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.proof, proof);
    ASSERT_TRUE(s.sample);
    EXPECT_TRUE(s.sample->message.inside);
    // The coordinates are relative to the image area's top-left corner: 20 and 12, as moved.
    EXPECT_EQ(s.sample->message.x, 20);
    EXPECT_EQ(s.sample->message.y, 12);
    // Closing the window blanks the panel.
    EXPECT_TRUE(server_.close_window(window));
    // Closing the window sends a last signal that is inactive and has no proof.
    ASSERT_FALSE(log.seen.empty());
    EXPECT_FALSE(log.seen.back().active);
    EXPECT_EQ(log.seen.back().proof, nullptr);
    manager_->set_sample_listener(nullptr);
}

TEST_F(ProofManager, AWindowMovedToAnotherDisplayIsShownThroughItsProfileAndBackFromTheCache)
{
    auto [window, proof] = open(kCmykTiff);
    ASSERT_TRUE(window);
    EXPECT_EQ(proof->display_id, TwoDisplays::kLeft);
    EXPECT_TRUE(showsProof(window, *proof));
    const QImage onLeft = portRect(window, imageArea(window->get_scroll_view()->get_image_view()));

    // Within the same display nothing changes.
    const auto leftLink = proof->link.get();
    // The centre at 900 stays below 1280, so the window is still on the left display and the link
    // stays the same object.
    moveCentreTo(window, 900);
    EXPECT_EQ(proof->link.get(), leftLink);

    // A centre at 1920 lies on the right display, whose profile is Adobe RGB, so the image on
    // screen must differ from onLeft.
    moveCentreTo(window, 1280 + 640);
    EXPECT_EQ(proof->display_id, TwoDisplays::kRight);
    EXPECT_EQ(proof->display.first, locationOf(profiles_ / "right.icc"));
    EXPECT_TRUE(showsProof(window, *proof));
    EXPECT_NE(portRect(window, imageArea(window->get_scroll_view()->get_image_view())), onLeft);

    // display_profiles caches each display's pack by id. Coming back must reuse the cached left
    // profile and show the same pixels as before.
    const auto leftProfile = manager_->display_profiles.at(TwoDisplays::kLeft).second.profile.get();
    moveCentreTo(window, 640);
    EXPECT_EQ(proof->display_id, TwoDisplays::kLeft);
    EXPECT_EQ(proof->display.second.profile.get(), leftProfile) << "the left display's profile from the cache";
    EXPECT_EQ(portRect(window, imageArea(window->get_scroll_view()->get_image_view())), onLeft);

    // Off every display, the window keeps the display it had.
    moveCentreTo(window, 5000);
    // A centre at 5000 is off every display, so the display query gives 0 and the proof keeps
    // kLeft.
    EXPECT_EQ(proof->display_id, TwoDisplays::kLeft);
}

TEST_F(ProofManager, ANewCalibrationIsTakenAtOnceByTheProofsOnThatDisplay)
{
    auto [window, proof] = open(kCmykTiff);
    ASSERT_TRUE(window);
    const auto before = proof->link.get();
    // Nothing changed: the same link stays.
    manager_->displays_changed();
    EXPECT_EQ(proof->link.get(), before);

    // The left display now reports the ProPhoto copy, so its proofs must take the new location and
    // a new link.
    displays_.files[TwoDisplays::kLeft] = profiles_ / "recalibrated.icc";
    manager_->displays_changed();
    EXPECT_EQ(proof->display.first, locationOf(profiles_ / "recalibrated.icc"));
    EXPECT_NE(proof->link.get(), before);
    window->draw();
    EXPECT_TRUE(showsProof(window, *proof));
}

TEST_F(ProofManager, TheUsersDisplayProfileWinsAndOutlivesTheRun)
{
    auto [window, proof] = open(kRgbJpeg);
    ASSERT_TRUE(window);
    const std::string chosen = (profiles_ / "recalibrated.icc").string();
    // The user's profile for the left display replaces the one it reports.
    ASSERT_TRUE(manager_->set_display_override(TwoDisplays::kLeft, chosen));
    EXPECT_EQ(proof->display.first, locationOf(chosen));
    window->draw();
    EXPECT_TRUE(showsProof(window, *proof));

    // The next run reads the choice from the preference file.
    server_.close_all_window();
    pump();
    shown_.clear();
    // Closing and reopening the preference file, then building a new manager, stands for the next
    // run. The choice is stored under the display's name, "left".
    close_pref_file();
    ASSERT_TRUE(open_pref_file());
    EXPECT_EQ(get_preference()->display_overrides.at("left"), chosen);
    makeManager();
    auto [again, againProof] = open(kRgbJpeg);
    ASSERT_TRUE(again);
    EXPECT_EQ(againProof->display.first, locationOf(chosen));

    // Back to the detected profile.
    ASSERT_TRUE(manager_->set_display_override(TwoDisplays::kLeft, std::string()));
    EXPECT_EQ(againProof->display.first, locationOf(profiles_ / "left.icc"));
    // Display id 99 is not among the fake displays, so the call fails.
    EXPECT_FALSE(manager_->set_display_override(99, chosen)) << "an unknown display";
}

TEST_F(ProofManager, RotationTurnsTheProofButNotTheFilesImage)
{
    auto [window, proof] = open(kRgbJpeg);
    ASSERT_TRUE(window);
    const GenericImage* decoded = manager_->images.begin()->second.image.get();
    // The rotated image belongs to the proof alone. The decoded image in images stays the same
    // object, and the view shows the proof's image.
    manager_->rotate_proof(proof, true);
    EXPECT_EQ(proof->image.image->format.width, 90);
    EXPECT_EQ(proof->image.image->format.height, 130);
    EXPECT_EQ(manager_->images.begin()->second.image.get(), decoded);
    EXPECT_EQ(window->get_scroll_view()->get_image_view()->get_engine().get_image().get(), proof->image.image.get());
}

// The display gamut warning judges the display the window stands on: moved onto a display with
// another profile, the analysis is made anew. The chart's red read as ProPhoto RGB lies outside
// the sRGB display, not outside a ProPhoto one; its mid grey inside both.
TEST_F(ProofManager, TheDisplayGamutFollowsTheWindowToAnotherDisplay)
{
    // The right display reports ProPhoto, while the left one stays sRGB.
    displays_.files[TwoDisplays::kRight] = profiles_ / "recalibrated.icc"; // ProPhoto RGB
    auto [window, proof] = open(kSource / "resources/samples/veriglow-chart.tif");
    ASSERT_TRUE(window);
    ProfilePack proPhoto;
    ASSERT_TRUE(manager_->get_profile_pack_by_location(&proPhoto, locationOf(kProPhoto), 0));
    // The embedded profile is turned off and the source node set to ProPhoto, so the chart's
    // values are read as ProPhoto RGB before the link is rebuilt.
    proof->setting.use_embedded = false;
    proof->setting.nodes[0].pack = proPhoto;
    proof->update_link();
    manager_->set_overlay(proof, vemora::PageOverlay::kDisplayGamut);
    using namespace vemora::cms::vemICC::nsp_VCE;
    auto judge = [&](int r, int g, int b) {
        VCEColor c{};
        c.colorSpace = kDevcSpace;
        // Multiplying by 257 spreads 8-bit values over 16 bits: 255 becomes 65535 and 128 becomes
        // 32896.
        c.channel[0] = r * 257, c.channel[1] = g * 257, c.channel[2] = b * 257;
        return proof->chain_analysis()->analyse(c);
    };
    // Kept to show that the move builds a new analysis rather than changing this one.
    const ChainAnalysis* onLeft = proof->chain_analysis().get();
    ASSERT_TRUE(onLeft && onLeft->hasDisplay());
    EXPECT_TRUE(judge(255, 0, 0).outsideDisplay());
    EXPECT_FALSE(judge(128, 128, 128).outsideDisplay());
    EXPECT_EQ(proof->page_overlay()->analysis.get(), onLeft);

    moveCentreTo(window, 1280 + 640);
    ASSERT_EQ(proof->display_id, TwoDisplays::kRight);
    EXPECT_NE(proof->chain_analysis().get(), onLeft);
    EXPECT_FALSE(judge(255, 0, 0).outsideDisplay()) << judge(255, 0, 0).displayDeltaE;
    EXPECT_FALSE(judge(128, 128, 128).outsideDisplay());
    // The gamut overlay must follow the new analysis, not keep the one from the left display.
    EXPECT_EQ(proof->page_overlay()->analysis.get(), proof->chain_analysis().get());
}
