/*
 * Checks the helpers that raise CException and the record of the last failure that stays behind
 * once the exception is caught. throwFailure and failIfError both throw and store their values,
 * and a later failure or clearLastFailure replaces what is stored. That record and the pending
 * memory error outlive a single test, so each test sets what it goes on to read.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/errors/c_exception.h"

namespace pelrano {
namespace {

TEST(CExceptionTest, FailIfErrorZeroRaisesNothing)
{
    EXPECT_EQ(failIfError(0), 0);
}

TEST(CExceptionTest, ThrowFailureFillsSharedAndLastValues)
{
    try {
        throwFailure(-108, -1);
    } catch (const CException& e) {
        EXPECT_EQ(e.code, -108);
        EXPECT_EQ(e.messageNumber, -1);
    }
    try {
        failIfError(5);
    } catch (const CException& e) {
        EXPECT_EQ(e.code, 5);
        // failIfError is given a code alone, and the message number then reads as -1.
        EXPECT_EQ(e.messageNumber, -1);
    }
    // The second of two failures in a row is what both places hold.
    EXPECT_EQ(sharedFrameworkException().code, 5);
    EXPECT_EQ(sharedFrameworkException().messageNumber, -1);
    EXPECT_EQ(lastFailureCode(), 5);
    EXPECT_EQ(lastFailureMessageNumber(), -1);
    clearLastFailure();
    EXPECT_EQ(lastFailureCode(), 0);
}

TEST(CExceptionTest, FailIfNullAndResource)
{
    int x = 0;
    EXPECT_NO_THROW(failIfNull(&x));
    try {
        failIfNull(nullptr);
        // Reached only if nothing was thrown. FAIL() returns from the test and throws no
        // CException, so the handler below cannot hide it.
        FAIL();
    } catch (const CException& e) {
        EXPECT_EQ(e.code, kOutOfMemory);
    }
    try {
        failIfNullResource(nullptr);
        FAIL();
    } catch (const CException& e) {
        EXPECT_EQ(e.code, kResourceMissing);
    }
}

TEST(CExceptionTest, AllocErrorIsTakenOnce)
{
    // Raising takes the pending error: 12 throws once and leaves 0, so the second call passes and
    // one failed allocation is not reported twice.
    setLastMemoryError(12);
    EXPECT_THROW(failIfAllocError(), CException);
    EXPECT_EQ(lastMemoryError(), 0);
    EXPECT_NO_THROW(failIfAllocError());
}

TEST(CExceptionTest, CastToAnswersOnlyForItsOwnClass)
{
    CException e(3, 0);
    // A match gives back the address of the same object, not of a copy.
    EXPECT_EQ(e.castTo(CException::classId()), &e);
    EXPECT_EQ(e.castTo(kAppExceptionClassId), nullptr);
    EXPECT_EQ(e.castTo(unusedClassId()), nullptr);
}

TEST(CExceptionTest, ClassIdsAreDistinctAndAfterAppException)
{
    // Registering gives a new id per call, so the ids are compared with each other and not with
    // fixed numbers.
    const ClassId a = registerClassId();
    const ClassId b = registerClassId();
    EXPECT_GT(a, kAppExceptionClassId);
    EXPECT_NE(a, b);
    EXPECT_NE(CException::classId(), kAppExceptionClassId);
}

TEST(CExceptionTest, FailuresAreKeptPerThread)
{
    try {
        throwFailure(7, 2);
    } catch (const CException&) {
    }
    // -1 is neither 7 nor 11, so a thread that stored nothing would be noticed.
    std::int32_t other = -1;
    // The failure code has to be read inside the thread that failed. join() comes before `other`
    // is checked, so the write is finished by then.
    std::thread([&] {
        try {
            throwFailure(11, 3);
        } catch (const CException&) {
        }
        other = lastFailureCode();
    }).join();
    EXPECT_EQ(other, 11);
    EXPECT_EQ(lastFailureCode(), 7);
}

} // namespace
} // namespace pelrano
