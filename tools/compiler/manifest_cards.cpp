// SPDX-License-Identifier: MIT
// Cards and animation scripts, and the animation records both list.
#include "tools/compiler/manifest_reader.h"

namespace compiler {

// Turns the "record" tables of a card or animation into RecordDecls, in order. A fault adds a
// finding and leaves that field at its default, but the record is still pushed, so the result has
// one entry for each table walked. With masked_pairs true a frame entry may also be a pair;
// animations() passes true and cards() false. The section text only serves to head the messages.
std::vector<RecordDecl> ManifestReader::records(const toml::table& table,
                                                const std::string& section, bool masked_pairs) {
  std::vector<RecordDecl> out;
  for (const toml::table* record_table : table_array(table, "record")) {
    const toml::table& t = *record_table;
    const std::string where = section + " record";
    known_keys(t, where, {"at", "step", "steps", "delay", "frames"});
    RecordDecl record;
    record.place = at(t);
    std::vector<int64_t> values;
    if (const toml::node* position = t.get("at")) {
      if (integers_of(*position, 2, values, where + ": \"at\" ([x, y])")) {
        record.record.x0 = static_cast<int16_t>(values[0]);
        record.record.y0 = static_cast<int16_t>(values[1]);
      }
    } else {
      error(t, where + ": \"at\" = [x, y] is missing");
    }
    // "step" may be left out: no finding is made here then, and dx and dy keep the values the
    // record was constructed with.
    if (const toml::node* step = t.get("step")) {
      if (integers_of(*step, 2, values, where + ": \"step\" ([dx, dy])")) {
        record.record.dx = static_cast<int16_t>(values[0]);
        record.record.dy = static_cast<int16_t>(values[1]);
      }
    }
    // The upper limit 32767 is the largest int16_t, so the cast loses nothing. When no value comes
    // back, 0 is stored and reading goes on.
    record.record.steps =
        static_cast<int16_t>(integer_of(t, "steps", where, true, 0, 32767).value_or(0));
    record.record.delay =
        static_cast<int16_t>(integer_of(t, "delay", where, false, 0, 32767).value_or(0));
    const toml::node* frames = t.get("frames");
    const toml::array* list = frames ? frames->as_array() : nullptr;
    // A null list covers both a missing key and a value that is not an array. The finding points
    // at the value if there is one and otherwise at the whole record; the cast gives both arms of
    // the conditional the same type.
    if (!list || list->empty()) {
      error(frames ? *frames : static_cast<const toml::node&>(t),
            where + ": \"frames\" must list at least one frame index");
    } else {
      for (const toml::node& entry : *list) {
        // Plain indexes stay at 0 or more because the sign carries meaning in the stored list: a
        // negative number opens a masked pair.
        if (entry.is_integer() && entry.as_integer()->get() >= 0 &&
            entry.as_integer()->get() <= 32767) {
          record.record.frames.push_back(static_cast<int16_t>(entry.as_integer()->get()));
        } else if (masked_pairs && entry.is_array() && entry.as_array()->size() == 2 &&
                   (*entry.as_array())[0].is_integer() && (*entry.as_array())[1].is_integer()) {
          // [backdrop, overlay]: stored as -backdrop, overlay.
          const int64_t backdrop = (*entry.as_array())[0].as_integer()->get();
          const int64_t overlay = (*entry.as_array())[1].as_integer()->get();
          // A backdrop of 0 is refused because its negative is still 0 and would read as a plain
          // frame. The overlay may be 0, since the negative number before it already marks the
          // pair. For example, frames = [4, [2, 7], [3, 0]] is stored as 4, -2, 7, -3, 0.
          if (backdrop < 1 || backdrop > 32767 || overlay < 0 || overlay > 32767) {
            error(entry, where + ": a masked pair is [backdrop, overlay] with a backdrop of 1 " +
                             "or more");
          } else {
            record.record.frames.push_back(static_cast<int16_t>(-backdrop));
            record.record.frames.push_back(static_cast<int16_t>(overlay));
          }
        } else {
          // The bad entry is left out and the loop goes on, so one pass reports the others too.
          // The wording depends on masked_pairs, so that a pair written in a card is told that
          // cards have none.
          error(entry, where + (masked_pairs
                                    ? ": a frame is an index of 0 or more, or a masked pair " +
                                          std::string("[backdrop, overlay]")
                                    : ": a frame is an index of 0 or more (a card has no masked " +
                                          std::string("pairs)")));
        }
      }
    }
    out.push_back(record);
  }
  return out;
}

// Makes a CardDecl from each [[card]] that has a usable name. The picture, tune, texts and
// animation are kept as names with their places and are not looked up here, so a card may name
// something declared further down or nowhere. Faults after the name do not drop the card; the
// field takes a fallback value instead.
void ManifestReader::cards(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "card")) {
    known_keys(*table, "[[card]]",
               {"name", "picture", "tune", "box", "box_colour", "text", "translation",
                "illustration", "animation", "record", "kind", "wrap"});
    CardDecl card;
    card.kind = plain_kind(*table, "[[card]]");
    card.place = at(*table);
    // The name is read before the other fields because the section text built from it heads their
    // findings.
    if (!member_name(*table, "[[card]]", card.name, card.place)) continue;
    const std::string section = "[[card]] " + clipped(card.name);
    card.picture = name_ref(*table, "picture", section, true);
    card.tune = name_ref(*table, "tune", section, false);
    // Without a usable rectangle the card keeps a default Rect. Its place then falls back to the
    // card's own, so a later finding about the box still has somewhere to point.
    card.box = rect_of(*table, "box", section, true).value_or(Rect{});
    card.box_place = table->get("box") ? at(*table->get("box")) : card.place;
    card.box_colour = colour_of(*table, "box_colour", 7).value_or(7);
    card.text = name_ref(*table, "text", section, false);
    card.translation = name_ref(*table, "translation", section, false);
    card.illustration = name_ref(*table, "illustration", section, false);
    card.animation = name_ref(*table, "animation", section, false);
    card.records = records(*table, section, false);
    card.wrap = boolean_of(*table, "wrap", false);
    manifest.cards.push_back(card);
  }
}

// Works like cards(): a nameless animation is dropped, other faults leave it in. The frame table
// is only named here, so the indexes in the records are not compared with its length.
void ManifestReader::animations(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "animation")) {
    known_keys(*table, "[[animation]]", {"name", "frames", "record", "kind"});
    AnimationDecl animation;
    animation.kind = plain_kind(*table, "[[animation]]");
    animation.place = at(*table);
    if (!member_name(*table, "[[animation]]", animation.name, animation.place)) continue;
    const std::string section = "[[animation]] " + clipped(animation.name);
    animation.frames = name_ref(*table, "frames", section, true);
    // Passing true lets these records hold [backdrop, overlay] pairs, which makes the stored frame
    // list longer than the written one.
    animation.records = records(*table, section, true);
    manifest.animations.push_back(animation);
  }
}

}  // namespace compiler
