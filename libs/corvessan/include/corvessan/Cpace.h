#pragma once

// Cpace: the balanced password-authenticated key exchange CPace over
// Ristretto255 with SHA-512, initiator-responder transcript, and the MAC
// tags of its explicit key confirmation. Two parties that share a short
// secret (PRS) derive one strong key (ISK); someone who watches or relays
// the run learns nothing to test guesses against offline, and an active one
// gets at most one guess per run.
//
//     A: auto a = Cpace::start(prs, ci, sid);          // send a->share
//     B: auto b = Cpace::start(prs, ci, sid);          // send b->share
//     B: auto k = Cpace::sharedPoint(b->scalar, aShare); // nothing: abort
//        isk = Cpace::intermediateKey(sid, *k, aShare, adA, b->share, adB);
//     A: the same with its own scalar and B's share; equal ISKs when the
//        secrets (and CI, sid and the transcript) match.
//
// Shares and points are the 32-byte Ristretto255 encodings; scalars 32
// little-endian bytes. A share that decodes to no point, or a result that is
// the identity, gives nothing: the caller aborts the run. Pure functions
// (the scalar comes from the system's secure random source); any thread.

#include <QByteArray>
#include <QByteArrayView>

#include <initializer_list>
#include <optional>

namespace corvessan {

class Cpace {
public:
    Cpace() = delete;

    static constexpr char dsi[] = "CPaceRistretto255";
    static constexpr qsizetype hashBlockSize = 128; // SHA-512's input block
    static constexpr qsizetype pointSize = 32;
    static constexpr qsizetype scalarSize = 32;
    static constexpr qsizetype keySize = 64; // ISK, mac key, tags

    // The length of data as LEB128, then data.
    static QByteArray prependLen(QByteArrayView data);
    // prependLen of each part, concatenated.
    static QByteArray lvCat(std::initializer_list<QByteArrayView> parts);
    // lv_cat(DSI, PRS, zero padding, CI, sid): DSI and PRS and the padding
    // fill at least the hash's first input block.
    static QByteArray generatorString(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);
    // The encoded generator: Ristretto255's element derivation of the
    // 64-byte SHA-512 of the generator string.
    static QByteArray generator(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);

    // A uniform scalar in 1 to the group order - 1.
    static QByteArray sampleScalar();
    // scalar * point for an encoded point (scalar_mult_vfy): nothing when
    // the point does not decode or the product is the identity.
    static std::optional<QByteArray> scalarMult(QByteArrayView scalar, QByteArrayView point);

    struct Share {
        QByteArray scalar; // secret
        QByteArray share;  // scalar * generator, to send
    };
    // A fresh scalar and its share for the generator of (PRS, CI, sid).
    static Share start(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);
    // Same, with a given scalar (tests); nothing for a scalar that gives
    // the identity.
    static std::optional<Share> startWith(QByteArrayView scalar, QByteArrayView prs, QByteArrayView ci,
                                          QByteArrayView sid);
    // K from one's own scalar and the peer's share; nothing: abort.
    static std::optional<QByteArray> sharedPoint(QByteArrayView scalar, QByteArrayView peerShare)
    {
        return scalarMult(scalar, peerShare);
    }

    // ISK = SHA-512(lv_cat(DSI "_ISK", sid, K) || lv_cat(Ya, ADa) || lv_cat(Yb, ADb)).
    static QByteArray intermediateKey(QByteArrayView sid, QByteArrayView k, QByteArrayView ya, QByteArrayView adA,
                                      QByteArrayView yb, QByteArrayView adB);

    // Key confirmation: mac_key = SHA-512("CPaceMac" || sid || ISK); a
    // party's tag is HMAC-SHA512(mac_key, lv_cat(its share, its AD)).
    static QByteArray macKey(QByteArrayView sid, QByteArrayView isk);
    static QByteArray confirmationTag(QByteArrayView macKey, QByteArrayView share, QByteArrayView ad);
    // Compares a received tag with the expected one in constant time.
    static bool tagMatches(QByteArrayView expected, QByteArrayView received);
};

} // namespace corvessan
