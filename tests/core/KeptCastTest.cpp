// Kept casts answer what dynamic_cast answers, for every class met, however
// the classes share the slots of a pair of types.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/KeptCast.h"

namespace {

struct Base {
    virtual ~Base() = default;
    int base = 1;
};
struct IFace {
    virtual ~IFace() = default;
    virtual int Face() const = 0;
};
struct IOther {
    virtual ~IOther() = default;
    int other = 3;
};
struct Left : Base {
    int left = 2;
};
// The interface lies past the base: a cast to it moves the pointer on, and
// one back from it moves the pointer back.
struct Both : Left, IFace {
    int Face() const override { return 5; }
};
struct Three : Both, IOther {};

// Many classes, so that their tables share the slots of each pair of types;
// every third one has the interface, the others do not.
template <int N> struct Many : std::conditional_t<N % 3 == 0, Both, Left> {
    char room[N % 5 + 1] = {};
};

template <int... N>
void MakeMany(std::vector<std::unique_ptr<Base>>& out, std::integer_sequence<int, N...>) {
    (out.push_back(std::make_unique<Many<N>>()), ...);
}

std::vector<std::unique_ptr<Base>> Objects() {
    std::vector<std::unique_ptr<Base>> out;
    out.push_back(std::make_unique<Left>());
    out.push_back(std::make_unique<Both>());
    out.push_back(std::make_unique<Three>());
    MakeMany(out, std::make_integer_sequence<int, 200>());
    return out;
}

// Every cast of one object from each of its parts, compared with dynamic_cast.
void ExpectSameAsDynamicCast(Base* b) {
    EXPECT_EQ(KeptCast<IFace>(b), dynamic_cast<IFace*>(b));
    EXPECT_EQ(KeptCast<Both>(b), dynamic_cast<Both*>(b));
    EXPECT_EQ(KeptCast<Three>(b), dynamic_cast<Three*>(b));
    EXPECT_EQ(KeptCast<IOther>(b), dynamic_cast<IOther*>(b));
    const Base* cb = b;
    EXPECT_EQ(KeptCast<const IFace>(cb), dynamic_cast<const IFace*>(cb));
    if (IFace* f = dynamic_cast<IFace*>(b)) {
        EXPECT_EQ(KeptCast<Base>(f), b);
        EXPECT_EQ(KeptCast<Left>(f), dynamic_cast<Left*>(f));
        EXPECT_EQ(KeptCast<IOther>(f), dynamic_cast<IOther*>(f));
        EXPECT_EQ(KeptCast<IFace>(KeptCast<Base>(f))->Face(), 5);
    }
    if (IOther* o = dynamic_cast<IOther*>(b)) {
        EXPECT_EQ(KeptCast<Base>(o), b);
        EXPECT_EQ(KeptCast<IFace>(o), dynamic_cast<IFace*>(o));
    }
}

} // namespace

TEST(KeptCastTest, EveryCastAnswersAsDynamicCastWhateverTheOrderOfTheClassesMet) {
    std::vector<std::unique_ptr<Base>> objects = Objects();
    // Forwards, backwards, and two objects of every class in turn: each
    // slot is taken by one class, then by another, then by the first again.
    for (auto& o : objects)
        ExpectSameAsDynamicCast(o.get());
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        ExpectSameAsDynamicCast(it->get());
    std::vector<std::unique_ptr<Base>> again = Objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        ExpectSameAsDynamicCast(again[i].get());
        ExpectSameAsDynamicCast(objects[objects.size() - 1 - i].get());
    }
}

TEST(KeptCastTest, TheAnswersAreOfTheObjectCastNotOfOneMetBefore) {
    Three a;
    Three b;
    Base* pa = &a;
    Base* pb = &b;
    EXPECT_EQ(KeptCast<IOther>(pa), static_cast<IOther*>(&a));
    EXPECT_EQ(KeptCast<IOther>(pb), static_cast<IOther*>(&b));
    IOther* oa = &a;
    EXPECT_EQ(KeptCast<Three>(oa), &a);
    EXPECT_EQ(KeptCast<Three>(static_cast<IOther*>(&b)), &b);
}

TEST(KeptCastTest, NilCastsToNil) {
    EXPECT_EQ(KeptCast<IFace>(static_cast<Base*>(nullptr)), nullptr);
    EXPECT_EQ(KeptCast<Base>(static_cast<IFace*>(nullptr)), nullptr);
}
