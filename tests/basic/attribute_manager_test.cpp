/*
 * Tests AttributeManager, which keeps named attributes sized to a shared element count.
 * find_or_create_attribute returns an existing attribute unchanged or makes a new one filled with
 * its default. register_attribute installs a given attribute and resizes it. Element edits
 * (resize, delete_elements, permute_elements, reserve) apply to every attribute together. The
 * typed suites run each case for every type in test::AttributeValueTypes, and the element tests
 * tag each element so data can be checked against sample(tag) after any edit. Further cases cover
 * mismatched storage, bad masks and permutations, deep copies, and separate managers on separate
 * threads.
 */
#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute_manager.h>
#include <zelvar/basic/corvane_exception.h>

#include "attribute_test_support.h"

namespace zelvar {
namespace {

using test::marked_default;
using test::PointDeque;
using test::sample;

// The exact message expected both when a held name is requested with another value type and when
// it is requested with another storage class.
constexpr const char* kOtherStorageMessage =
    "[AttributeManager::find_or_create_attribute] Do not instantiate an attribute if an "
    "instantiated attribute of the same name with different storage already exists.";

bool starts_with(const std::string& text, const std::string& prefix) {
    // compare returns 0 only when the first prefix.size() characters equal prefix; a shorter text
    // compares unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Another storage class for the same value type: one value shared by every element.
template <typename T>
class UniformAttribute final : public ReadOnlyAttribute<T> {
public:
    // Passes empty properties to the base and keeps one value. value_at returns that value for
    // every element, and the element edits below do nothing.
    explicit UniformAttribute(T value) : ReadOnlyAttribute<T>({}), value_(std::move(value)) {}
    const T& value_at(index_t /*element*/) const override { return value_; }
    std::shared_ptr<AttributeBase> duplicate() const override {
        // The duplicate holds its own copy of the value.
        return std::make_shared<UniformAttribute>(value_);
    }
    void copy_from(const AttributeBase& /*other*/, index_t /*n*/) override {}
    void resize_values(index_t /*n*/) override {}
    void reserve_values(index_t /*n*/) override {}
    index_t erase_masked(const std::vector<bool>& /*mask*/) override { return 0; }
    void apply_permutation(absl::Span<const index_t> /*permutation*/) override {}
    void reset_value(const AttributeManager& /*manager*/, index_t /*element*/) override {}
    void copy_value(index_t /*from*/, index_t /*to*/) override {}

private:
    T value_;
};

template <typename T>
class AttributeManagerTest : public ::testing::Test {
protected:
    using Other = typename test::OtherValueType<T>::type;

    // Wraps find_or_create_attribute for VariableAttribute<T>; properties default to a
    // value-initialized AttributeProperties.
    std::shared_ptr<VariableAttribute<T>> create(absl::string_view name, T default_value,
                                                 AttributeProperties properties = {}) {
        return manager_.find_or_create_attribute<VariableAttribute, T>(
            name, std::move(default_value), properties);
    }

    // Each test starts from an empty manager with no elements.
    AttributeManager manager_;
};
// Every typed test below runs once per type in test::AttributeValueTypes.
TYPED_TEST_SUITE(AttributeManagerTest, test::AttributeValueTypes, test::ValueTypeNames);

TYPED_TEST(AttributeManagerTest, NewAttributeHoldsOneDefaultPerElement) {
    this->manager_.resize(5);
    // The checks below read these properties as assignable false and interpolable true.
    const auto attribute = this->create("data", marked_default<TypeParam>(), {false, true});
    ASSERT_NE(attribute, nullptr);
    // Created after resize(5), the attribute is sized to the five existing elements.
    EXPECT_EQ(attribute->nb_values(), 5U);
    for (index_t i = 0; i < 5; ++i) {
        EXPECT_EQ(attribute->value_at(i), marked_default<TypeParam>());
    }
    EXPECT_FALSE(attribute->properties().assignable);
    EXPECT_TRUE(attribute->properties().interpolable);
    EXPECT_EQ(this->manager_.find_attribute_base("data").get(), attribute.get());
    // The manager and the caller.
    EXPECT_EQ(attribute.use_count(), 2);
}

TYPED_TEST(AttributeManagerTest, ExistingAttributeIsSharedUnchanged) {
    this->manager_.resize(3);
    const auto first = this->create("data", marked_default<TypeParam>(), {true, false});
    first->store_value(2, sample<TypeParam>(4));
    // Asking again with another default and the opposite properties returns the same object. The
    // stored default, properties and values all stay, so the new arguments are ignored.
    const auto again = this->create("data", sample<TypeParam>(8), {false, true});
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(again->default_value(), marked_default<TypeParam>());
    EXPECT_TRUE(again->properties().assignable);
    EXPECT_FALSE(again->properties().interpolable);
    EXPECT_EQ(again->value_at(2), sample<TypeParam>(4));
    EXPECT_EQ(again->value_at(0), marked_default<TypeParam>());
}

TYPED_TEST(AttributeManagerTest, HeldNameOfAnotherKindThrows) {
    using Other = typename TestFixture::Other;
    this->manager_.resize(3);
    const auto held = this->create("data", marked_default<TypeParam>());
    held->store_value(1, sample<TypeParam>(1));

    // Same name and storage class, but the Other value type from test::OtherValueType.
    const auto ask_other_type = [&] {
        this->manager_.template find_or_create_attribute<VariableAttribute, Other>("data", Other{},
                                                                                   {});
    };
    const std::vector<std::pair<std::string, std::function<void()>>> requests{
        {"other value type", ask_other_type},
        {"other storage class",
         [&] {
             // Registers a UniformAttribute, then asks for a VariableAttribute of the same value
             // type under that name.
             this->manager_.register_attribute(
                 std::make_shared<UniformAttribute<TypeParam>>(sample<TypeParam>(3)), "uniform");
             this->create("uniform", marked_default<TypeParam>());
         }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.first);
        try {
            request.second();
            ADD_FAILURE() << "expected CorvaneException";
        } catch (const CorvaneException& error) {
            // Both mismatches report the same message.
            EXPECT_STREQ(error.what(), kOtherStorageMessage);
        }
    }
    // The failed requests left the held attribute in place with its values and size.
    EXPECT_EQ(this->manager_.find_attribute_base("data").get(), held.get());
    EXPECT_EQ(held->value_at(1), sample<TypeParam>(1));
    EXPECT_EQ(held->nb_values(), 3U);
    // The uniform attribute also survives its rejected request.
    EXPECT_NE(std::dynamic_pointer_cast<UniformAttribute<TypeParam>>(
                  this->manager_.find_attribute_base("uniform")),
              nullptr);
}

TYPED_TEST(AttributeManagerTest, RegistrationNobodyOwnsIsReplaced) {
    using Other = typename TestFixture::Other;
    this->manager_.resize(2);
    // A non-owning pointer: its use count is 0, as for an empty lookup.
    VariableAttribute<Other> unowned{Other{}, {}};
    this->manager_.register_attribute(
        std::shared_ptr<AttributeBase>{std::shared_ptr<void>{}, &unowned}, "data");
    ASSERT_EQ(this->manager_.find_attribute_base("data").use_count(), 0);
    // Registration resized the unowned attribute to the manager's two elements.
    EXPECT_EQ(unowned.nb_values(), 2U);

    // No mismatch error is raised here: the entry with use count 0 is replaced by a new attribute
    // holding defaults.
    const auto created = this->create("data", marked_default<TypeParam>());
    EXPECT_EQ(this->manager_.find_attribute_base("data").get(), created.get());
    EXPECT_EQ(created->nb_values(), 2U);
    EXPECT_EQ(created->value_at(1), marked_default<TypeParam>());
}

TYPED_TEST(AttributeManagerTest, RegisterSizesAndReplaces) {
    this->manager_.resize(5);
    // The checks expect registration to fit each attribute to five elements. With count 2,
    // elements 2 to 4 read the default; with count 8, the extra three are cut.
    for (const index_t count : {2U, 5U, 8U}) {
        SCOPED_TRACE(count);
        const auto previous = this->manager_.find_attribute_base("data");
        const auto attribute = test::make_filled<TypeParam>(count);
        this->manager_.register_attribute(attribute, "data");
        EXPECT_EQ(this->manager_.find_attribute_base("data").get(), attribute.get());
        if (previous != nullptr) {
            // The replaced attribute is left with only this test's reference, so the manager
            // released its own.
            EXPECT_EQ(previous.use_count(), 1);
        }
        ASSERT_EQ(attribute->nb_values(), 5U);
        for (index_t i = 0; i < 5; ++i) {
            EXPECT_EQ(attribute->value_at(i),
                      i < count ? sample<TypeParam>(i) : marked_default<TypeParam>());
        }
    }
    // A null attribute is refused, and the attribute already under "data" stays.
    EXPECT_THROW(this->manager_.register_attribute(nullptr, "data"), CorvaneException);
    EXPECT_NE(this->manager_.find_attribute_base("data"), nullptr);
}

TYPED_TEST(AttributeManagerTest, DeleteNamesAndClear) {
    const auto kept = this->create("b", marked_default<TypeParam>());
    this->create("c", marked_default<TypeParam>());
    this->create("a", marked_default<TypeParam>());
    // Names come back sorted, not in the creation order b, c, a.
    EXPECT_EQ(this->manager_.attribute_names(), (std::vector<std::string>{"a", "b", "c"}));

    this->manager_.delete_attribute("b");
    // Deleting a name that is not held does nothing and does not throw.
    this->manager_.delete_attribute("unknown");
    EXPECT_FALSE(this->manager_.attribute_exists("b"));
    EXPECT_TRUE(this->manager_.attribute_exists("a"));
    EXPECT_EQ(this->manager_.find_attribute_base("b"), nullptr);
    // Deletion dropped the manager's reference; only kept remains.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(this->manager_.attribute_names(), (std::vector<std::string>{"a", "c"}));

    this->manager_.resize(4);
    // clear() removes every attribute and also resets the element count to zero.
    this->manager_.clear();
    EXPECT_TRUE(this->manager_.attribute_names().empty());
    EXPECT_EQ(this->manager_.nb_elements(), 0U);
}

// Elements carry an unsigned "tag" naming them; "data" must hold sample(tag) for each.
template <typename T>
class ElementOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // NO_ID is the default for elements never tagged.
        tag_ = manager_.find_or_create_attribute<VariableAttribute, index_t>("tag", NO_ID, {});
        data_ = manager_.find_or_create_attribute<VariableAttribute, T>("data", marked_default<T>(),
                                                                        {});
        // Twelve elements, tagged 0 to 11.
        add_elements(12);
    }

    void add_elements(index_t count) {
        const index_t first = manager_.nb_elements();
        manager_.resize(first + count);
        for (index_t e = first; e < first + count; ++e) {
            // New elements must start from the default before they are written.
            EXPECT_EQ(data_->value_at(e), marked_default<T>());
            tag_->store_value(e, next_tag_);
            // Ties each data value to its tag, so an element can be recognized wherever an edit
            // moves it.
            data_->store_value(e, sample<T>(next_tag_));
            ++next_tag_;
        }
    }

    std::vector<index_t> tags() const {
        std::vector<index_t> values;
        for (index_t e = 0; e < tag_->nb_values(); ++e) {
            values.push_back(tag_->value_at(e));
        }
        return values;
    }

    void expect_in_step(const AttributeManager& manager) const {
        const auto tag = std::dynamic_pointer_cast<VariableAttribute<index_t>>(
            manager.find_attribute_base("tag"));
        const auto data =
            std::dynamic_pointer_cast<VariableAttribute<T>>(manager.find_attribute_base("data"));
        ASSERT_NE(tag, nullptr);
        ASSERT_NE(data, nullptr);
        // Both attributes must be sized to the manager's element count. Each data value must still
        // match its own element's tag, which proves the two moved together.
        ASSERT_EQ(tag->nb_values(), manager.nb_elements());
        ASSERT_EQ(data->nb_values(), manager.nb_elements());
        for (index_t e = 0; e < manager.nb_elements(); ++e) {
            EXPECT_EQ(data->value_at(e), sample<T>(tag->value_at(e))) << "element " << e;
        }
    }

    AttributeManager manager_;
    std::shared_ptr<VariableAttribute<index_t>> tag_;
    std::shared_ptr<VariableAttribute<T>> data_;
    // Keeps growing across calls, so every element ever added gets a distinct tag.
    index_t next_tag_{0};
};
TYPED_TEST_SUITE(ElementOperationsTest, test::AttributeValueTypes, test::ValueTypeNames);

TYPED_TEST(ElementOperationsTest, DeleteAndPermuteFollowTheElements) {
    std::vector<bool> mask(12, false);
    // Deletes elements 0, 5, 6 and 11 of the twelve, leaving eight whose tags keep their old
    // order.
    mask[0] = mask[5] = mask[6] = mask[11] = true;
    this->manager_.delete_elements(mask);
    EXPECT_EQ(this->manager_.nb_elements(), 8U);
    EXPECT_EQ(this->tags(), (std::vector<index_t>{1, 2, 3, 4, 7, 8, 9, 10}));
    this->expect_in_step(this->manager_);

    // Position i takes the element formerly at permutation[i]. Position 0 takes old element 7,
    // whose tag is 10, and position 1 takes old element 0, whose tag is 1.
    const std::vector<index_t> permutation{7, 0, 6, 1, 5, 2, 4, 3};
    this->manager_.permute_elements(permutation);
    EXPECT_EQ(this->tags(), (std::vector<index_t>{10, 1, 9, 2, 8, 3, 7, 4}));
    this->expect_in_step(this->manager_);

    // Shrinking keeps the first five elements.
    this->manager_.resize(5);
    EXPECT_EQ(this->tags(), (std::vector<index_t>{10, 1, 9, 2, 8}));
    this->expect_in_step(this->manager_);
}

TYPED_TEST(ElementOperationsTest, RandomEditsKeepEveryAttributeInStep) {
    // The fixed seed makes the forty rounds repeat the same edits on every run.
    std::mt19937 random{7U};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const index_t count = this->manager_.nb_elements();
        switch (random() % 4) {
            case 0:
                // Adds between 1 and 20 elements.
                this->add_elements(1 + random() % 20);
                break;
            case 1: {
                std::vector<bool> mask(count);
                for (index_t e = 0; e < count; ++e) {
                    // About one element in three is deleted, and the mask length matches the
                    // current count.
                    mask[e] = random() % 3 == 0;
                }
                this->manager_.delete_elements(mask);
                break;
            }
            case 2: {
                std::vector<index_t> permutation(count);
                std::iota(permutation.begin(), permutation.end(), 0U);
                // A shuffled identity is always a valid permutation of the current elements.
                std::shuffle(permutation.begin(), permutation.end(), random);
                this->manager_.permute_elements(permutation);
                break;
            }
            default:
                // reserve() must raise capacity to at least the request while leaving the number
                // of values unchanged.
                this->manager_.reserve(count + 50);
                EXPECT_GE(this->data_->capacity(), count + 50);
                EXPECT_EQ(this->data_->nb_values(), count);
                break;
        }
        this->expect_in_step(this->manager_);
    }
}

TYPED_TEST(ElementOperationsTest, BadMaskOrPermutationIsRefused) {
    const std::vector<index_t> before = this->tags();
    // Each refused operation must throw with the method's prefix and leave tags and data exactly
    // as they were.
    const auto expect_refused = [&](const std::function<void()>& operation,
                                    const std::string& prefix) {
        try {
            operation();
            ADD_FAILURE() << "expected CorvaneException";
        } catch (const CorvaneException& error) {
            EXPECT_TRUE(starts_with(error.what(), prefix)) << error.what();
        }
        EXPECT_EQ(this->tags(), before);
        this->expect_in_step(this->manager_);
    };
    const std::string del = "[AttributeManager::delete_elements] ";
    const std::string perm = "[AttributeManager::permute_elements] ";
    // Masks of 11 and 13 entries do not match the 12 elements.
    expect_refused([&] { this->manager_.delete_elements(std::vector<bool>(11, true)); }, del);
    expect_refused([&] { this->manager_.delete_elements(std::vector<bool>(13, false)); }, del);

    std::vector<index_t> permutation(12);
    std::iota(permutation.begin(), permutation.end(), 0U);
    auto repeated = permutation;
    // Index 4 now appears twice and index 3 never.
    repeated[3] = 4;
    auto out_of_range = permutation;
    // 12 is one past the last element index.
    out_of_range[11] = 12;
    // Eleven entries for twelve elements.
    const std::vector<index_t> too_short(permutation.begin(), permutation.end() - 1);
    for (const auto& bad : {repeated, out_of_range, too_short}) {
        expect_refused([&] { this->manager_.permute_elements(bad); }, perm);
    }
}

TYPED_TEST(ElementOperationsTest, CopyIsDeep) {
    AttributeManager target;
    target.resize(3);
    target.find_or_create_attribute<VariableAttribute, bool>("only in target", false, {});
    // copy() replaces the target's attributes and size: "only in target" disappears and the count
    // becomes 12.
    target.copy(this->manager_);
    EXPECT_EQ(target.nb_elements(), 12U);
    EXPECT_EQ(target.attribute_names(), (std::vector<std::string>{"data", "tag"}));
    this->expect_in_step(target);
    // The copy holds its own attribute objects, not the source's.
    EXPECT_NE(target.find_attribute_base("data").get(), this->data_.get());

    // Edits of the copy stay there.
    target.delete_elements(std::vector<bool>(12, true));
    EXPECT_EQ(target.nb_elements(), 0U);
    this->expect_in_step(this->manager_);
    EXPECT_EQ(this->data_->nb_values(), 12U);

    // Copy construction is deep as well. Writing 500 into the source afterwards leaves the
    // constructed manager's tag at element 0 equal to 0.
    const AttributeManager constructed{this->manager_};
    this->data_->store_value(0, sample<TypeParam>(500));
    this->tag_->store_value(0, 500);
    this->expect_in_step(constructed);
    EXPECT_EQ(constructed.find_attribute_base("data")->value_type_name(),
              this->data_->value_type_name());
    EXPECT_EQ(std::dynamic_pointer_cast<VariableAttribute<index_t>>(
                  constructed.find_attribute_base("tag"))
                  ->value_at(0),
              0U);

    // Copying a manager onto itself must keep its attributes.
    target.copy(target);
    EXPECT_EQ(target.attribute_names(), (std::vector<std::string>{"data", "tag"}));
}

TEST(AttributeManager, SeparateManagersOnSeparateThreads) {
    constexpr int kThreads = 4;
    std::vector<index_t> sums(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread uses only its own manager; the threads share nothing but their separate
        // slots in sums.
        threads.emplace_back([t, &sums] {
            AttributeManager manager;
            for (index_t round = 0; round < 50; ++round) {
                // Grows by one element per round. Element round is written in that round, and
                // earlier elements keep their values.
                manager.resize(round + 1);
                const auto stamp =
                    manager.find_or_create_attribute<VariableAttribute, index_t>("stamp", 0U, {});
                const auto flag =
                    manager.find_or_create_attribute<VariableAttribute, bool>("fixed", false, {});
                stamp->store_value(round, round);
                flag->store_value(round, round % 2 == 0);
                // Each round replaces "copy" with a fresh duplicate of "stamp", so the last
                // duplicate holds all fifty stamps.
                manager.register_attribute(manager.find_attribute_base("stamp")->duplicate(),
                                           "copy");
            }
            const auto copy = std::dynamic_pointer_cast<VariableAttribute<index_t>>(
                manager.find_attribute_base("copy"));
            for (index_t e = 0; e < copy->nb_values(); ++e) {
                sums[t] += copy->value_at(e);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const index_t sum : sums) {
        // Stamps 0 to 49 sum to 49 * 50 / 2 = 1225.
        EXPECT_EQ(sum, 49U * 50U / 2U);
    }
}

}  // namespace
}  // namespace zelvar
