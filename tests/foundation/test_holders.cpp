/*
 * Exercises the shared-ownership and error-reporting helpers of the foundation layer. It covers
 * PointerHolder and ObjectHolder with their release policies, the numbered dxSingleton, the
 * key-to-creator Factory, the error records that print a console line when built, ListerException
 * as raised by a closed dxStream, and the Vertex2 stream format and Coordinate2D frames. Held
 * types keep static tallies of construction, destruction or release, so each test can count how
 * many objects were made and how many were freed. The thread tests copy holders concurrently from
 * one source, then check that the count returns to one and the release happens once.
 */
#include "foundation/exception.h"
#include "foundation/factory.h"
#include "foundation/holders.h"
#include "foundation/singleton.h"
#include "foundation/stream.h"
#include "foundation/vertex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vemora;

namespace {

// live counts objects in existence now; destroyed counts every destructor run since the last
// reset.
struct Counted {
    static int live;
    static int destroyed;
    Counted() { ++live; }
    ~Counted()
    {
        --live;
        ++destroyed;
    }
};
int Counted::live = 0;
int Counted::destroyed = 0;

class HolderTest : public ::testing::Test {
protected:
    // The tallies are static and outlive a test, so they are zeroed before each HolderTest.
    void SetUp() override { Counted::live = Counted::destroyed = 0; }
};

TEST_F(HolderTest, SharedObjectIsDestroyedOnceAtTheLastHolder)
{
    {
        PointerHolder<Counted> a(new Counted);
        {
            // Copy construction and copy assignment both join the one shared count, which reaches
            // 3 here and falls back to 1 when b and c leave the scope.
            PointerHolder<Counted> b(a);
            PointerHolder<Counted> c;
            c = b;
            EXPECT_EQ(a.getUseCount(), 3);
            EXPECT_EQ(c.get(), a.get());
        }
        EXPECT_EQ(Counted::destroyed, 0);
        EXPECT_EQ(a.getUseCount(), 1);
    }
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(HolderTest, NonOwningHolderNeverDestroys)
{
    Counted local;
    {
        PointerHolder<Counted> a;
        // The false argument marks the holder as not owning. Its copies inherit that, so no holder
        // deletes the stack object local, which would otherwise be destroyed twice.
        a.allocate(&local, false);
        PointerHolder<Counted> b(a);
        EXPECT_FALSE(b.isOwner());
    }
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(HolderTest, SelfAssignmentChangesNothing)
{
    PointerHolder<Counted> a(new Counted);
    PointerHolder<Counted>& alias = a;
    // Assigning a holder to itself must keep its one share. Dropping the share before taking the
    // new one would bring the count to zero and destroy the object.
    a = alias;
    EXPECT_EQ(a.getUseCount(), 1);
    EXPECT_NE(a.get(), nullptr);
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(HolderTest, ExplicitDisposeThenDestructionReleasesOneShareOnly)
{
    PointerHolder<Counted> keeper(new Counted);
    {
        PointerHolder<Counted> other(keeper);
        // dispose gives up this holder's share at once and leaves it null.
        other.dispose();
        EXPECT_TRUE(other.isNull());
        EXPECT_EQ(keeper.getUseCount(), 1);
    } // the destructor of `other` must not release the share a second time
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(keeper.getUseCount(), 1);
}

TEST_F(HolderTest, ReassignmentReleasesThePreviousObject)
{
    PointerHolder<Counted> a(new Counted);
    PointerHolder<Counted> b(new Counted);
    // a held the only share of its first object, so giving it up destroys that object. Afterwards
    // a and b share b's object with a count of 2.
    a = b;
    EXPECT_EQ(Counted::destroyed, 1);
    // Reseating a drops its share of b's object (count 2 to 1) without destroying it; the new
    // object belongs to a alone.
    a.allocate(new Counted, true);
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(b.getUseCount(), 1);
}

TEST_F(HolderTest, ArrayPolicyDeletesTheArray)
{
    {
        // The array policy must release with array delete, so all three destructors run and live
        // returns from 3 to 0.
        PointerHolder<Counted, ArrayPtrPolicy<Counted>> a(new Counted[3]);
        EXPECT_EQ(Counted::live, 3);
    }
    EXPECT_EQ(Counted::live, 0);
}

struct HandlePolicy {
    static int released;
    // release receives the handle value; the tally counts how many times it is called.
    static void release(int) { ++released; }
};
int HandlePolicy::released = 0;

TEST(ObjectHolder, ReleasesANonNullHandleOnceAtTheLastHolder)
{
    HandlePolicy::released = 0;
    {
        ObjectHolder<int, HandlePolicy> a(42);
        ObjectHolder<int, HandlePolicy> b(a);
        ObjectHolder<int, HandlePolicy> c;
        c = a;
        EXPECT_EQ(c.getUseCount(), 3);
        EXPECT_EQ(c.get(), 42);
    }
    EXPECT_EQ(HandlePolicy::released, 1);
    {
        // A handle of 0 counts as null: no release happens for it, so the tally stays at 1.
        ObjectHolder<int, HandlePolicy> nullHandle(0);
    }
    EXPECT_EQ(HandlePolicy::released, 1);
}

// Threads copy and drop holders of one object while the main thread's holder stays; only when
// the last copy goes is the object released, and exactly once.
struct AtomicCounted {
    // The destructor can run on whichever thread drops the last holder, so the tally is atomic.
    static std::atomic<int> destroyed;
    ~AtomicCounted() { ++destroyed; }
};
std::atomic<int> AtomicCounted::destroyed{0};

struct AtomicHandlePolicy {
    static std::atomic<int> released;
    static void release(int) { ++released; }
};
std::atomic<int> AtomicHandlePolicy::released{0};

// Runs 8 threads of 20000 rounds. In each round three holders join the shared count, and all three
// shares go again by the end of the iteration, one through dispose and two through destructors.
// The count is thus raised and lowered from many threads at once.
template <class Holder>
void copyAndDropOnThreads(const Holder& shared)
{
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each thread starts from its own holder, copied here on the main thread.
        workers.emplace_back([own = shared, &go] {
            // Workers spin until go is set, so that they all start on the shared count together
            // rather than one by one as they are created.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                Holder a(own);
                Holder b;
                b = a;
                Holder c(b);
                a.dispose();
            }
        });
    }
    // go is set only after every thread exists.
    go = true;
    for (auto& w : workers)
        w.join();
}

TEST(HolderThreads, CopiesDroppedOnManyThreadsDestroyTheObjectOnceAtTheEnd)
{
    AtomicCounted::destroyed = 0;
    {
        PointerHolder<AtomicCounted> holder(new AtomicCounted);
        copyAndDropOnThreads(holder);
        EXPECT_EQ(AtomicCounted::destroyed.load(), 0);
        EXPECT_EQ(holder.getUseCount(), 1);
    }
    EXPECT_EQ(AtomicCounted::destroyed.load(), 1);

    // The last holder may as well be dropped on a worker thread.
    {
        PointerHolder<AtomicCounted> holder(new AtomicCounted);
        // The capture copies the holder, making the count 2. Whichever of the main thread and the
        // worker drops its share last destroys the object, once in either order.
        std::thread last([h = holder]() mutable { h.dispose(); });
        holder.dispose();
        last.join();
    }
    EXPECT_EQ(AtomicCounted::destroyed.load(), 2);
}

TEST(HolderThreads, ObjectHolderReleasesItsHandleOnceAfterCopiesOnManyThreads)
{
    AtomicHandlePolicy::released = 0;
    {
        ObjectHolder<int, AtomicHandlePolicy> holder(7);
        copyAndDropOnThreads(holder);
        EXPECT_EQ(AtomicHandlePolicy::released.load(), 0);
        EXPECT_EQ(holder.getUseCount(), 1);
    }
    EXPECT_EQ(AtomicHandlePolicy::released.load(), 1);
}

struct SingletonValue {
    static int made;
    SingletonValue() { ++made; }
    int value = 7;
};
int SingletonValue::made = 0;

// The first guard creates the instance, later guards share it, and counter_ counts live guards.
// The instance outlives the guards until destory deletes it, and a guard made after that builds a
// new one.
TEST(Singleton, CreatedByTheFirstGuardAndLivesUntilDestory)
{
    using S = dxSingleton<SingletonValue, 9, false>;
    EXPECT_EQ(S::ptr(), nullptr);
    {
        S guard;
        S second;
        EXPECT_EQ(SingletonValue::made, 1);
        EXPECT_EQ(S::ref().value, 7);
        EXPECT_EQ(S::counter_, 2);
    }
    ASSERT_NE(S::ptr(), nullptr) << "the instance survives its last guard";
    S::destory();
    EXPECT_EQ(S::ptr(), nullptr);
    S again;
    EXPECT_EQ(SingletonValue::made, 2);
    S::destory();
}

TEST(Singleton, InstantiationsWithDifferentNumbersAreSeparate)
{
    dxSingleton<SingletonValue, 10, false> a;
    // A different number gives a separate instantiation with its own static state, so number 11
    // has no instance while number 10 does.
    EXPECT_EQ((dxSingleton<SingletonValue, 11, false>::ptr()), nullptr);
    dxSingleton<SingletonValue, 10, false>::destory();
}

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};
struct Tri : Shape {
    int sides() const override { return 3; }
};
Shape* makeTri() { return new Tri; }

TEST(Factory, CreatesByKeyAndRefusesUnknownAndDuplicateKeys)
{
    Factory<Shape, unsigned long, Shape* (*)()> f;
    // Registering a key that is already present is refused, and the first creator stays in place.
    EXPECT_TRUE(f.registerCreator(0x74726920, makeTri));
    EXPECT_FALSE(f.registerCreator(0x74726920, makeTri));
    // createObject returns a new object the caller must delete; unique_ptr takes that on here.
    std::unique_ptr<Shape> s(f.createObject(0x74726920));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sides(), 3);
    // An unregistered key yields a null pointer rather than an error.
    EXPECT_EQ(f.createObject(0x73717220), nullptr);
    EXPECT_TRUE(f.unregisterCreator(0x74726920));
    EXPECT_FALSE(f.isRegistered(0x74726920));
}

TEST(ErrorRecord, PrintsItsConsoleLineWhenCreated)
{
    testing::internal::CaptureStdout();
    // Constructing the record prints it at once, in the form message, two spaces, then the ID.
    ExceptionDebuggErrorID e(-6700, "Read Profile error");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception error: Read Profile error  ID: -6700\n");
    EXPECT_EQ(e.getId(), -6700);
    EXPECT_EQ(e.getMessage(), "Read Profile error");
}

// Layered reporting: each layer catches everything and throws its own record.
void innerLayer() { throw ExceptionDebuggErrorID(-1121, "Read byte error"); }
// Catches whatever the inner layer threw and throws its own record. The inner record has already
// printed its line when built, so stdout shows the chain innermost first.
void middleLayer()
{
    try {
        innerLayer();
    } catch (...) {
        throw ExceptionDebuggErrorID(-7801, "FileLocation reading error");
    }
}

TEST(ErrorRecord, ChainPrintsOneLinePerLayerInnermostFirst)
{
    testing::internal::CaptureStdout();
    try {
        middleLayer();
        FAIL();
    } catch (const ExceptionBase& base) {
        // The downcast holds because middleLayer throws an ExceptionDebuggErrorID.
        const auto& e = static_cast<const ExceptionDebuggErrorID&>(base);
        EXPECT_EQ(e.getId(), -7801);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exception error: Read byte error  ID: -1121\n"
              "Exception error: FileLocation reading error  ID: -7801\n");
}

TEST(ListerException, KeepsTheRecordOnTheRaisingObjectAndThrowsAnEmptyCopy)
{
    dxStream s(dxStream::sourceFile);
    testing::internal::CaptureStdout();
    try {
        // getSize on a stream with no open file raises the File no open record.
        s.getSize();
        FAIL();
    } catch (const ListerException<dxStream, ExceptionDebuggErrorID>& thrown) {
        // The record goes into the stream's own error list; the copy that is thrown carries an
        // empty list.
        EXPECT_TRUE(thrown.getErrorList().empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception error: File no open  ID: -1181\n");
    ASSERT_EQ(s.getErrorList().size(), 1u);
    EXPECT_EQ(s.getErrorList().front().getId(), -1181);
}

TEST(Vertex, WritesBothDoublesBigEndianAndReadsThemBack)
{
    dxStream s(dxStream::sourceBuffer);
    // Writing leaves the position at the end, so gotoBOF is needed before reading the two doubles
    // back.
    Vertex2(1.5, -2).write(s);
    const unsigned char expected[16] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(s.getSize(), 16u);
    EXPECT_EQ(0, memcmp(s.getBufferData(), expected, 16));
    s.gotoBOF();
    dxPoint p;
    p.read(s);
    EXPECT_EQ(p, Vertex2(1.5, -2));
}

TEST(Vertex, TruncatedReadFailsWithItsRecordAndKeepsTheValue)
{
    // Only one double is written, so the second read of Vertex2::read runs out of data.
    dxStream s(dxStream::sourceBuffer);
    s.write_Real8(3.0);
    s.gotoBOF();
    Vertex2 v(9, 9);
    testing::internal::CaptureStdout();
    try {
        v.read(s);
        FAIL();
    } catch (const ExceptionDebuggErrorID& e) {
        EXPECT_EQ(e.getId(), -5501);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception error: Vertex2 read error  ID: -5501\n");
    // v keeps its old value, so neither coordinate is assigned when the read fails part way.
    EXPECT_EQ(v, Vertex2(9, 9));
}

TEST(Coordinate2D, ConvertsBetweenFrames)
{
    Coordinate2D from(Vertex2(0, 0), 2, 2);
    Coordinate2D to(Vertex2(100, 50), 1, 1);
    // The expected point divides 10 by the source scale of 2, then adds the target origin: (10/2 +
    // 100, 10/2 + 50) = (105, 55).
    EXPECT_EQ(to.convert_from(Vertex2(10, 10), from), Vertex2(105, 55));
}

} // namespace
