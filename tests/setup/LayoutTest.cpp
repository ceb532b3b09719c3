/*
 * Checks the rectangles that LayoutTable computes for the settings form against worked numbers.
 * They are expected in coordinates of the whole form, so a control's own offset is added to those
 * of its group and its page. Captions are measured at seven pixels a letter, which makes label
 * sizes exact without a font, and the table is built again after each caption change.
 */
#include <gtest/gtest.h>

#include "setup/SetupLayout.h"

using namespace setup;

namespace {

TEST(SetupLayout, PlacesFollowTheParents) {
    TFrmMain form([](const std::string&) {});
    const auto width = [](const std::u16string& s) { return int(s.size()) * 7; };
    auto t = LayoutTable(form, width);
    const auto is = [&](const char* name, int x, int y, int w, int h) {
        const LayoutRect r = t.at(name);
        EXPECT_EQ(r.x, x) << name;
        EXPECT_EQ(r.y, y) << name;
        EXPECT_EQ(r.w, w) << name;
        EXPECT_EQ(r.h, h) << name;
    };
    const int page = kTabRowHeight;
    is("pcMain", 0, 0, 462, 361);
    is("MainTabSheet", 0, page, 462, 361 - page);
    is("GroupBox3", 8, page, 438, 161);
    is("ComboBox3", 8 + 168, page + 15, 257, 21);
    is("CheckBox2", 8 + 164, page + 47, 17, 17);
    is("TntGroupBox2", 8, page + 168, 438, 153);
    is("PFXDenyBox", 8 + 248, page + 168 + 56, 161, 81);
    is("GroupBox1", 0, page, 462, 361 - page); // fills its page
    is("CheckBox3", 8, page + 16, 97, 17);
    is("CheckBox4", 5, page + 121, 119, 17);
    is("LaunchButton", 128, 368, 161, 22);
    // "Videocard:" is 10 letters, so its text ends at 99 + 70 in the group.
    is("VideoCardLabel", 8 + 99, page + 18, 70, kLabelHeight);
    is("AllowPFXOnLabel", 8 + 24, page + 168 + 40, 17 * 7, kLabelHeight);

    // The right edge stays at 8 + 99 + 70 = 177; 17 letters take 119 pixels, so x moves from 107
    // to 58.
    form.VideoCardLabel.caption = u"Видеокарта (GPU):"; // longer: grows leftward
    t = LayoutTable(form, width);
    is("VideoCardLabel", 8 + 99 + 70 - 17 * 7, page + 18, 17 * 7, kLabelHeight);
    form.AllowPFXOnLabel.caption = u"A";
    t = LayoutTable(form, width);
    is("AllowPFXOnLabel", 8 + 24, page + 168 + 40, 7, kLabelHeight);
}

} // namespace
