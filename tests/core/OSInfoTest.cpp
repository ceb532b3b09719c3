/*
 * Checks how a Windows version record and a few registry values become a product code, a product
 * title with its edition, and a service pack text. Made-up records go through TOSInfo::ProductCode
 * and TOSInfo::Info, so these results do not depend on the machine running the tests. The code
 * comes from the record alone, while the title and service pack may also draw on the registry
 * values. The last test instead reads the running system's own record and expects a Linux name in
 * it.
 */
#include "core/OSInfo.h"

#include <gtest/gtest.h>

using platform::OSVersionRecord;

namespace {

// Arguments left out describe a plain record: no service pack text, no extended part, type and
// suite zero. The build number, the numeric service pack fields and the system name are not set
// here, so a test that needs them assigns them afterwards.
OSVersionRecord Rec(uint32_t platformId, uint32_t major, uint32_t minor, std::string sp = "",
                    bool extended = false, uint8_t type = 0, uint16_t suite = 0) {
    OSVersionRecord r;
    r.platformId = platformId;
    r.major = major;
    r.minor = minor;
    r.servicePack = std::move(sp);
    r.extended = extended;
    r.productType = type;
    r.suiteMask = suite;
    return r;
}

// The values are placed by position, so the three flags must keep the order hotfix, media, tablet;
// swapping two of them would still compile.
OSRegistryInputs Reg(std::string type = "", bool hotfix = false, bool media = false,
                     bool tablet = false) {
    return {std::move(type), hotfix, media, tablet};
}

// The platform ids match the Win32 ones: 1 for the 9x line, 2 for NT. A row with platform 0
// belongs to neither and must give code 0, even with version 4.0.
constexpr uint32_t k9x = 1, kNT = 2;
constexpr uint8_t kWork = 1, kDC = 2, kServer = 3;

// The product is the full title with its edition, compared exactly. When no edition is found the
// space after the name stays, as in "Windows Vista ".
struct Case {
    OSVersionRecord record;
    OSRegistryInputs inputs;
    int code;
    std::string product;
    std::string servicePack;
};

} // namespace

TEST(TOSInfo, ProductEditionAndServicePackTable) {
    // Rows with several suite bits fix which one wins. On 5.2, 128 | 2 | 1024 gives DataCenter and
    // 2 | 1024 gives Enterprise. On 5.1, the media flag beats the tablet flag, and both beat suite
    // bit 512. A workstation on 5.0 ignores bit 2 and stays Professional.
    const Case cases[] = {
        // The 9x family: no edition; the release letter names the service pack.
        {Rec(k9x, 4, 0), Reg(), 1, "Windows 95 ", ""},
        {Rec(k9x, 4, 0, " C"), Reg(), 1, "Windows 95 ", "OSR2"},
        {Rec(k9x, 4, 0, "b"), Reg(), 1, "Windows 95 ", "OSR2"},
        {Rec(k9x, 4, 0, "A"), Reg(), 1, "Windows 95 ", ""},
        {Rec(k9x, 4, 10, " A "), Reg(), 2, "Windows 98 ", "SE"},
        {Rec(k9x, 4, 10, "B"), Reg(), 2, "Windows 98 ", ""},
        {Rec(k9x, 4, 90, "A"), Reg(), 3, "Windows Me ", ""},
        {Rec(k9x, 4, 3), Reg(), 0, "Unknown OS ", ""},
        {Rec(k9x, 5, 0), Reg(), 0, "Unknown OS ", ""},
        // NT without the extended record: the registry's product type and the version.
        {Rec(kNT, 4, 0), Reg("WINNT"), 4, "Windows NT4 WorkStation 4.0", ""},
        {Rec(kNT, 4, 0), Reg("lanmannt"), 4, "Windows NT4 Server 4.0", ""},
        {Rec(kNT, 4, 0), Reg("ServerNT"), 4, "Windows NT4 Advanced Server 4.0", ""},
        {Rec(kNT, 4, 0), Reg(), 4, "Windows NT4  4.0", ""},
        {Rec(kNT, 5, 0, "Service Pack 4"), Reg("WinNT"), 5, "Windows 2000 WorkStation 5.0",
         "Service Pack 4"},
        {Rec(kNT, 4, 1), Reg("WINNT"), 0, "Unknown OS WorkStation 4.1", ""},
        // NT 4.0 and the Q246009 hotfix.
        {Rec(kNT, 4, 0, "Service Pack 6"), Reg("WINNT", true), 4, "Windows NT4 WorkStation 4.0",
         "Service Pack 6a"},
        {Rec(kNT, 4, 0, "SERVICE PACK 6"), Reg("WINNT", true), 4, "Windows NT4 WorkStation 4.0",
         "Service Pack 6a"},
        {Rec(kNT, 4, 0, "Service Pack 6"), Reg("WINNT"), 4, "Windows NT4 WorkStation 4.0",
         "Service Pack 6"},
        {Rec(kNT, 4, 0, "Service Pack 5"), Reg("WINNT", true), 4, "Windows NT4 WorkStation 4.0",
         "Service Pack 5"},
        {Rec(kNT, 5, 0, "Service Pack 6"), Reg("WINNT", true), 5, "Windows 2000 WorkStation 5.0",
         "Service Pack 6"},
        // NT with the extended record: product type and suite bits.
        {Rec(kNT, 4, 0, "", true, kWork), Reg(), 4, "Windows NT4 Workstation 4.0", ""},
        {Rec(kNT, 4, 0, "", true, kServer, 2), Reg(), 4,
         "Windows NT4 Server 4.0, Enterprise Edition", ""},
        {Rec(kNT, 4, 0, "", true, kDC), Reg(), 4, "Windows NT4 Server 4.0", ""},
        {Rec(kNT, 5, 0, "", true, kServer, 128 | 2), Reg(), 5, "Windows 2000 Datacenter Server",
         ""},
        {Rec(kNT, 5, 0, "", true, kDC, 2), Reg(), 5, "Windows 2000 Advanced Server", ""},
        {Rec(kNT, 5, 0, "", true, kServer, 1024), Reg(), 5, "Windows 2000 Standard Edition", ""},
        {Rec(kNT, 5, 0, "", true, kWork, 2), Reg(), 5, "Windows 2000 Professional", ""},
        {Rec(kNT, 5, 1, "Service Pack 2", true, kWork, 512), Reg(), 6, "Windows XP Home Edition",
         "Service Pack 2"},
        {Rec(kNT, 5, 1, "", true, kWork, 512), Reg("", false, true, true), 6,
         "Windows XP Media Center Edition", ""},
        {Rec(kNT, 5, 1, "", true, kWork, 512), Reg("", false, false, true), 6,
         "Windows XP Tablet PC Edition", ""},
        {Rec(kNT, 5, 1, "", true, kWork), Reg(), 6, "Windows XP Professional", ""},
        {Rec(kNT, 5, 2, "", true, kServer, 128 | 2 | 1024), Reg(), 7,
         "Windows Server2003 DataCenter Edition", ""},
        {Rec(kNT, 5, 2, "", true, kServer, 2 | 1024), Reg(), 7,
         "Windows Server2003 Enterprise Edition", ""},
        {Rec(kNT, 5, 2, "", true, kDC, 1024), Reg(), 7, "Windows Server2003 Web Edition", ""},
        {Rec(kNT, 5, 2, "", true, kServer), Reg(), 7, "Windows Server2003 Standard Edition", ""},
        {Rec(kNT, 5, 2, "", true, kWork), Reg(), 7, "Windows Server2003 ", ""},
        {Rec(kNT, 6, 0, "", true, kWork, 512), Reg(), 8, "Windows Vista ", ""},
        {Rec(kNT, 5, 3, "", true, kWork), Reg(), 0, "Unknown OS ", ""},
        // The extended record wins over the registry; an unknown type has no edition.
        {Rec(kNT, 5, 0, "", true, kWork), Reg("LANMANNT"), 5, "Windows 2000 Professional", ""},
        {Rec(kNT, 5, 0, "", true, 0), Reg("WINNT"), 5, "Windows 2000 ", ""},
        // Neither family.
        {Rec(0, 4, 0, "C", true, kWork), Reg("WINNT"), 0, "Unknown OS ", ""},
    };
    for (const Case& c : cases) {
        const OSVersionRecord& r = c.record;
        // Rows have no names, so a failure is told by its record. The registry inputs and the
        // extended flag are not in the text: the NT 4.0 rows for "WINNT" and "lanmannt" print
        // alike.
        const std::string where = std::to_string(r.platformId) + " " + std::to_string(r.major) +
                                  "." + std::to_string(r.minor) + " type " +
                                  std::to_string(r.productType) + " suite " +
                                  std::to_string(r.suiteMask) + " sp '" + r.servicePack + "'";
        EXPECT_EQ(TOSInfo::ProductCode(r), c.code) << where;
        const WindowsInfo info = TOSInfo::Info(r, c.inputs);
        EXPECT_EQ(info.product, c.product) << where;
        EXPECT_EQ(info.servicePack, c.servicePack) << where;
    }
}

TEST(TOSInfo, ProductNames) {
    // The position in this list is the product code, so a new name must go in at its own code and
    // the loop's upper bound must grow with it.
    const char* names[] = {"Unknown OS", "Windows 95",         "Windows 98",
                           "Windows Me", "Windows NT4",        "Windows 2000",
                           "Windows XP", "Windows Server2003", "Windows Vista"};
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(TOSInfo::ProductName(i), names[i]);
    // Codes just outside the range on either side fall back to the name of code 0.
    EXPECT_EQ(TOSInfo::ProductName(-1), "Unknown OS");
    EXPECT_EQ(TOSInfo::ProductName(9), "Unknown OS");
}

TEST(TOSInfo, AllSevenValues) {
    OSVersionRecord r = Rec(kNT, 5, 1, "Service Pack 3", true, kWork, 512);
    // Rec leaves these three at their defaults. Build, major and minor get different values, so a
    // mix-up between the fields would show.
    r.build = 2600;
    r.spMajor = 3;
    r.spMinor = 1;
    const WindowsInfo w = TOSInfo::Info(r, Reg());
    EXPECT_EQ(w.product, "Windows XP Home Edition");
    EXPECT_EQ(w.win32MajorVersion, "5");
    EXPECT_EQ(w.win32MinorVersion, "1");
    EXPECT_EQ(w.buildNumber, "2600");
    // The text comes from the record's string, while the two numbers below come from its numeric
    // fields: 3 and 1 become "3" and "1".
    EXPECT_EQ(w.servicePack, "Service Pack 3");
    EXPECT_EQ(w.servicePackMajor, "3");
    EXPECT_EQ(w.servicePackMinor, "1");
}

TEST(TOSInfo, RunningSystemReadsItsRecordOnce) {
    const OSVersionRecord& r = TOSInfo::Current();
    // Equal addresses show that both calls hand out one kept record. This works only because r is
    // a reference; a copy would have an address of its own.
    EXPECT_EQ(&r, &TOSInfo::Current());
    const WindowsInfo w = TOSInfo::CurrentInfo();
    EXPECT_EQ(w.win32MajorVersion, std::to_string(r.major));
    EXPECT_EQ(w.buildNumber, std::to_string(r.build));
    EXPECT_EQ(w.product, r.systemName); // the real system, not a Windows name
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(w.product.rfind("Linux ", 0), 0u);
}
