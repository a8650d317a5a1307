// Foreign schemas nested far deeper than any columnar type: the entries walk
// them without recursion, fail cleanly and release every record once, also
// on a thread with a small stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "plugins/tests/arrow_fixture.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

// Read after each compute call; in these tests it always holds the dtype error.
extern "C" const char* _polars_plugin_get_last_error_message();

namespace {

using namespace fixture;

// The body asks only for input 0 as Float64. For every deep schema here, that request fails before
// the empty result is built.
const auto first_as_float64 = [](const trelvan::NoKwargs&, const trelvan::Inputs& in) {
    (void)in.as_float64(0);
    return trelvan::float64_column("x", {});
};

}  // namespace

// Defines the compute entry _polars_plugin_t_depth and the field entry
// _polars_plugin_field_t_depth used in run_both; expect_clean checks that the derived field keeps
// the input's name with format g.
TRELVAN_DEFINE_PLUGIN(t_depth, trelvan::NoKwargs, first_as_float64, trelvan::derived_field(trelvan::DtypeTag::Float64))

namespace {

// A chain of `depth` schemas of `format` ending in a Float64 leaf (the last
// level its own child when `cycle`); the root's release frees the chain.
struct Chain {
    // depth + 1 nodes, with the leaf last.
    std::vector<ArrowSchema> nodes;
    // ArrowSchema::children is an array of pointers, so each node's single child pointer needs
    // storage that outlives the node.
    std::vector<ArrowSchema*> child;
    // Stored in the Chain so that every non-leaf node's format pointer stays valid as long as the
    // nodes.
    std::string format;
    int* releases = nullptr;

    Chain(std::size_t depth, const std::string& fmt, int* counter, bool cycle = false)
        : nodes(depth + 1), child(depth + 1), format(fmt), releases(counter) {
        for (std::size_t i = 0; i <= depth; ++i) {
            ArrowSchema& s = nodes[i];
            s.name = i == 0 ? "deep" : "item";
            s.flags = trelvan::kArrowFlagNullable;
            if (i < depth) {
                s.format = format.c_str();
                // With `cycle`, the last non-leaf node points at itself, so following children
                // never reaches the leaf; at depth 1 the root is its own child.
                child[i] = cycle && i + 1 == depth ? &nodes[i] : &nodes[i + 1];
                s.n_children = 1;
                s.children = &child[i];
            } else {
                s.format = "g";
            }
        }
        // Only the root has a release. The lambda captures nothing, so it converts to a plain
        // function pointer; it counts through private_data and marks the schema released.
        nodes[0].release = [](ArrowSchema* s) {
            *static_cast<int*>(s->private_data) += 1;
            s->release = nullptr;
        };
        nodes[0].private_data = releases;
    }
};

// Copies the root record into a column record with one chunk of three rows.
ColumnExport deep_column(Chain& chain, Counters& c) {
    // The root is copied to the heap for the record to own; its children still point into the
    // Chain, which must outlive the call.
    auto* root = new ArrowSchema(chain.nodes[0]);
    root->private_data = chain.releases;
    // Clearing the Chain's copy leaves the record's root as the only schema that can be released,
    // which is how expect_clean can demand exactly one release.
    chain.nodes[0].release = nullptr;  // moved into the record
    // One chunk of three rows over 32 zero bytes with no validity buffer; the body never reads the
    // data.
    auto* d = new RecordData{{make_chunk(std::vector<std::uint8_t>(32, 0), {}, 0, 3, 0, c)}, root, &c};
    ColumnExport r{};
    r.schema = root;
    r.arrays = d->holders.data();
    r.count = 1;
    r.release = &release_record;
    r.private_data = d;
    return r;
}

struct Outcome {
    std::string compute_error;
    bool slot_untouched = false;
    Counters counters;
    int schema_releases = 0;
    std::string field_name;
    std::string field_format;
    int field_schema_releases = 0;
};

// The first block hands the record over to the compute entry. The second passes the Chain's nodes
// to the field entry on loan. Each Chain is destroyed only when its block ends, after the call.
Outcome run_both(std::size_t depth, const std::string& format, bool cycle) {
    Outcome o;
    {
        Chain chain(depth, format, &o.schema_releases, cycle);
        ColumnExport input = deep_column(chain, o.counters);
        ColumnExport out{};
        _polars_plugin_t_depth(&input, 1, nullptr, 0, &out);
        o.compute_error = _polars_plugin_get_last_error_message();
        o.slot_untouched = out.release == nullptr;
    }
    {
        Chain chain(depth, format, &o.field_schema_releases, cycle);
        ArrowSchema slot{};
        // The field entry borrows the node array; a release through it would show up in
        // field_schema_releases, which must stay 0.
        _polars_plugin_field_t_depth(chain.nodes.data(), 1, &slot);
        // The slot is read and released only if the entry filled it.
        if (slot.release != nullptr) {
            o.field_name = slot.name;
            o.field_format = slot.format;
            slot.release(&slot);
        }
    }
    return o;
}

// The expected dtype text stops after kMaxSchemaDepth levels of "list[" and closes them around
// "..."; a depth limit of 2 would give "list[list[...]]".
std::string nested_list_name() {
    std::string name;
    for (std::size_t i = 0; i < trelvan::kMaxSchemaDepth; ++i) name += "list[";
    name += "...";
    for (std::size_t i = 0; i < trelvan::kMaxSchemaDepth; ++i) name += "]";
    return name;
}

void expect_clean(const Outcome& o, const std::string& type_name) {
    EXPECT_EQ(o.compute_error, "invalid series dtype: expected `Float64`, got `" + type_name +
                                   "` for series with name `deep`");
    EXPECT_TRUE(o.slot_untouched);
    EXPECT_EQ(o.counters.records, 1);
    // The single chunk of the input is released as well.
    EXPECT_EQ(o.counters.arrays, 1);
    EXPECT_EQ(o.schema_releases, 1);
    // The output-field entry borrows its inputs and derives its field.
    EXPECT_EQ(o.field_name, "deep");
    EXPECT_EQ(o.field_format, "g");
    EXPECT_EQ(o.field_schema_releases, 0);
}

struct Shape {
    const char* what;
    std::size_t depth;
    const char* format;
    bool cycle;
};

// 100000 levels are far beyond kMaxSchemaDepth. A walk that recursed once per level would need
// that many stack frames, which the 256 KiB thread below cannot hold.
const Shape kShapes[] = {
    {"100000-deep list", 100000, "+l", false},
    {"100000-deep large list", 100000, "+L", false},
    {"100000-deep struct", 100000, "+s", false},
    {"list that is its own child", 1, "+l", true},
};

std::string expected_name(const Shape& s) {
    // A struct is named only by its field count; any list chain, including the self-cycle, gives
    // the truncated name.
    return std::string(s.format) == "+s" ? "struct[1]" : nested_list_name();
}

TEST(SchemaDepth, DeepSchemasFailCleanlyAndReleaseTheirRecordsOnce) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.what);
        expect_clean(run_both(s.depth, s.format, s.cycle), expected_name(s));
    }
    // Shallow nesting is shown in full.
    Outcome o = run_both(3, "+l", false);
    EXPECT_EQ(o.compute_error,
              "invalid series dtype: expected `Float64`, got `list[list[list[f64]]]` for series with name `deep`");
}

TEST(SchemaDepth, DeepSchemasFailCleanlyOnASmallStack) {
    struct Job {
        // The results are collected on the worker thread and checked on the main thread after the
        // join.
        Outcome outcomes[sizeof(kShapes) / sizeof(kShapes[0])];
    } job;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 * 1024 bytes, a small fraction of a usual main-thread stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        for (std::size_t i = 0; i < sizeof(kShapes) / sizeof(kShapes[0]); ++i) {
            j->outcomes[i] = run_both(kShapes[i].depth, kShapes[i].format, kShapes[i].cycle);
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    // Join before reading `job`, so every outcome is complete.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    for (std::size_t i = 0; i < sizeof(kShapes) / sizeof(kShapes[0]); ++i) {
        SCOPED_TRACE(kShapes[i].what);
        expect_clean(job.outcomes[i], expected_name(kShapes[i]));
    }
}

}  // namespace
