package quarnel.kxabe;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.MessageDigest;
import java.util.Arrays;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;
import javax.crypto.IllegalBlockSizeException;
import javax.crypto.Mac;
import javax.crypto.ShortBufferException;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * A password-protected backup: the master key unlocked with the user's
 * password (PBKDF2-HMAC-SHA1 keys, an AES-256-CBC master-key blob with a
 * checksum), then the payload decrypted as it is read.
 */
final class Decryption {
    static final int MAX_ROUNDS = 1_000_000;
    private static final int KEY_BYTES = 32;
    private static final int BLOCK = 16;
    // The JIT puts the processor's AES instructions into the cipher's loop
    // only once the loop's method has been called often: many small calls
    // get there within the first megabytes, a few large ones never do.
    private static final int CHUNK = 8 << 10;

    /** The five header lines after "AES-256", checked for shape. */
    static final class Parameters {
        byte[] userSalt;
        byte[] checksumSalt;
        int rounds;
        byte[] userIv;
        byte[] masterKeyBlob;
    }

    private Decryption() {}

    /** Null when a line is missing or malformed. */
    static Parameters parse(String userSalt, String checksumSalt, String rounds, String userIv,
            String blob) {
        if (userSalt == null || checksumSalt == null || rounds == null || userIv == null
                || blob == null || !rounds.matches("[0-9]{1,7}")) {
            return null;
        }
        Parameters p = new Parameters();
        p.userSalt = hex(userSalt);
        p.checksumSalt = hex(checksumSalt);
        p.rounds = Integer.parseInt(rounds);
        p.userIv = hex(userIv);
        p.masterKeyBlob = hex(blob);
        // A salt of no bytes is damage, as the streaming converter reads it
        // (and the key derivation would refuse it later, less clearly).
        if (p.userSalt == null || p.checksumSalt == null || p.userSalt.length == 0
                || p.checksumSalt.length == 0 || p.userIv == null || p.userIv.length != BLOCK
                || p.masterKeyBlob == null || p.masterKeyBlob.length == 0
                || p.masterKeyBlob.length % BLOCK != 0 || p.rounds < 1 || p.rounds > MAX_ROUNDS) {
            return null;
        }
        return p;
    }

    /**
     * The payload's cipher, set to decrypt with the master key; null when the
     * password does not open the blob or its checksum does not match (a
     * damaged blob looks the same).
     */
    static Cipher unlock(Parameters p, int version, String password) throws GeneralSecurityException {
        char[] chars = password.toCharArray();
        // The version's own form first; the other only differs for a
        // password beyond ASCII, where writers have not all agreed.
        byte[] first = version == 1 ? lowBytes(chars) : utf8(chars);
        byte[] second = version == 1 ? utf8(chars) : lowBytes(chars);
        for (byte[] form : Arrays.equals(first, second) ? new byte[][] {first}
                : new byte[][] {first, second}) {
            byte[] userKey = pbkdf2(form, p.userSalt, p.rounds);
            byte[][] master = openBlob(p, userKey);
            Arrays.fill(userKey, (byte) 0);
            if (master != null) {
                // The padding is taken off by the payload itself: the JDK's
                // padding cipher holds back a whole block more than it must,
                // which a backup cut short would lose.
                Cipher cipher = Cipher.getInstance("AES/CBC/NoPadding");
                cipher.init(Cipher.DECRYPT_MODE, new SecretKeySpec(master[1], "AES"),
                        new IvParameterSpec(master[0]));
                Arrays.fill(master[1], (byte) 0);
                return cipher;
            }
        }
        return null;
    }

    /** { master IV, master key }, or null. */
    private static byte[][] openBlob(Parameters p, byte[] userKey) throws GeneralSecurityException {
        Cipher cipher = Cipher.getInstance("AES/CBC/PKCS5Padding");
        cipher.init(Cipher.DECRYPT_MODE, new SecretKeySpec(userKey, "AES"), new IvParameterSpec(p.userIv));
        byte[] blob;
        try {
            blob = cipher.doFinal(p.masterKeyBlob);
        } catch (BadPaddingException | IllegalBlockSizeException e) {
            return null;
        }
        // Three fields, each a length byte and its bytes: IV, key, checksum.
        byte[][] fields = new byte[3][];
        int at = 0;
        for (int i = 0; i < 3; i++) {
            if (at >= blob.length) {
                return null;
            }
            int length = blob[at++] & 0xFF;
            if (at + length > blob.length) {
                return null;
            }
            fields[i] = Arrays.copyOfRange(blob, at, at + length);
            at += length;
        }
        Arrays.fill(blob, (byte) 0);
        if (fields[0].length != BLOCK || fields[1].length != KEY_BYTES) {
            return null;
        }
        // The key becomes password characters by sign extension; writers
        // have turned those into bytes in two ways, and either proves it.
        char[] keyChars = new char[fields[1].length];
        for (int i = 0; i < keyChars.length; i++) {
            keyChars[i] = (char) fields[1][i];
        }
        boolean matches = false;
        for (byte[] form : new byte[][] {lowBytes(keyChars), utf8(keyChars)}) {
            matches |= MessageDigest.isEqual(pbkdf2(form, p.checksumSalt, p.rounds), fields[2]);
        }
        return matches ? new byte[][] {fields[0], fields[1]} : null;
    }

    private static byte[] lowBytes(char[] chars) {
        byte[] out = new byte[chars.length];
        for (int i = 0; i < chars.length; i++) {
            out[i] = (byte) chars[i];
        }
        return out;
    }

    /** UTF-8 of the characters; a lone surrogate becomes '?' as Java's encoder makes it. */
    private static byte[] utf8(char[] chars) {
        return new String(chars).getBytes(StandardCharsets.UTF_8);
    }

    /** PBKDF2-HMAC-SHA1, 256 bits, over the password's bytes as they are. */
    static byte[] pbkdf2(byte[] password, byte[] salt, int rounds) throws GeneralSecurityException {
        Mac mac = Mac.getInstance("HmacSHA1");
        // HMAC pads its key with zeros, so an empty key is the same as one
        // zero byte, which SecretKeySpec accepts.
        mac.init(new SecretKeySpec(password.length == 0 ? new byte[1] : password, "HmacSHA1"));
        int hashBytes = mac.getMacLength();
        byte[] out = new byte[KEY_BYTES];
        byte[] u = new byte[hashBytes];
        byte[] t = new byte[hashBytes];
        for (int block = 1, done = 0; done < KEY_BYTES; block++) {
            mac.update(salt);
            mac.update(new byte[] {(byte) (block >>> 24), (byte) (block >>> 16), (byte) (block >>> 8),
                    (byte) block});
            mac.doFinal(u, 0);
            System.arraycopy(u, 0, t, 0, hashBytes);
            for (int r = 1; r < rounds; r++) {
                mac.update(u);
                mac.doFinal(u, 0);
                for (int i = 0; i < hashBytes; i++) {
                    t[i] ^= u[i];
                }
            }
            int n = Math.min(hashBytes, KEY_BYTES - done);
            System.arraycopy(t, 0, out, done, n);
            done += n;
        }
        return out;
    }

    private static byte[] hex(String text) {
        if (text.length() % 2 != 0) {
            return null;
        }
        byte[] out = new byte[text.length() / 2];
        for (int i = 0; i < out.length; i++) {
            int hi = Character.digit(text.charAt(2 * i), 16);
            int lo = Character.digit(text.charAt(2 * i + 1), 16);
            if (hi < 0 || lo < 0) {
                return null;
            }
            out[i] = (byte) (hi << 4 | lo);
        }
        return out;
    }

    /** The payload decrypted with the unlocked cipher as it is read. */
    static Payload payload(FileChannel source, ByteBuffer rest, Progress progress, Cipher cipher,
            int bufferSize, String name) throws IOException {
        return new Decrypting(source, rest, progress, cipher, bufferSize, name);
    }

    /**
     * Decrypts through byte arrays: the JDK's AES-CBC takes its fast road
     * on arrays, while on direct buffers it goes a few KiB at a time. Every
     * whole block is handed out but the padded last one, which is checked
     * and trimmed once reached; a payload that is no whole number of blocks
     * was cut short, after the blocks before the cut.
     */
    private static final class Decrypting extends Payload {
        private final FileChannel source;
        private final Progress progress;
        private final Cipher cipher;
        private final String name;
        private final byte[] encrypted;
        private final ByteBuffer encryptedView;
        // The encrypted bytes decrypted as they come: all whole blocks, less
        // the padded last one when the payload is whole.
        private final long streamed;
        private final boolean whole;
        private long fed;
        private final byte[] plain;
        private int plainAt;
        private int plainEnd;
        private boolean ended;
        private BackupException fault;

        Decrypting(FileChannel source, ByteBuffer rest, Progress progress, Cipher cipher,
                int bufferSize, String name) throws IOException {
            this.source = source;
            this.progress = progress;
            this.cipher = cipher;
            this.name = name;
            long total = rest.remaining() + Math.max(0, source.size() - source.position());
            this.whole = total % BLOCK == 0;
            this.streamed = Math.max(0, total - total % BLOCK - (whole ? BLOCK : 0));
            this.encrypted = new byte[Math.max(bufferSize, rest.remaining())];
            this.encryptedView = ByteBuffer.wrap(encrypted);
            encryptedView.put(rest);
            encryptedView.flip();
            this.plain = new byte[encrypted.length + 2 * BLOCK];
        }

        @Override
        void fill(ByteBuffer into) throws IOException, BackupException {
            try {
                while (into.hasRemaining()) {
                    if (plainAt < plainEnd) {
                        int n = Math.min(plainEnd - plainAt, into.remaining());
                        into.put(plain, plainAt, n);
                        plainAt += n;
                        continue;
                    }
                    if (ended) {
                        return;
                    }
                    if (fed == streamed || !more()) {
                        ended = true;
                        finish();
                        continue;
                    }
                    int from = encryptedView.position();
                    int n = (int) Math.min(Math.min(encryptedView.remaining(), CHUNK), streamed - fed);
                    plainAt = 0;
                    plainEnd = cipher.update(encrypted, from, n, plain, 0);
                    encryptedView.position(from + n);
                    fed += n;
                }
            } catch (ShortBufferException e) {
                // The room is measured above: this would be our own fault.
                throw new IllegalStateException(e);
            }
        }

        /** Whether encrypted bytes are at hand, reading more when none are. */
        private boolean more() throws IOException {
            if (!encryptedView.hasRemaining()) {
                encryptedView.clear();
                read(source, encryptedView, progress);
                encryptedView.flip();
            }
            return encryptedView.hasRemaining();
        }

        /**
         * The padded last block, without its padding. A fault there ends
         * the payload after the blocks already given, as the streaming
         * converter ends it: the caller decides whether it needed more.
         */
        private void finish() throws IOException, ShortBufferException {
            plainAt = 0;
            plainEnd = 0;
            byte[] last = new byte[BLOCK];
            int got = 0;
            while (whole && fed == streamed && got < BLOCK && more()) {
                int n = Math.min(BLOCK - got, encryptedView.remaining());
                encryptedView.get(last, got, n);
                got += n;
            }
            if (!whole || got < BLOCK && fed + got > 0) {
                fault = new BackupException(Main.EXIT_TRUNCATED,
                        "the encrypted backup data ends too early (the file is truncated): " + name);
                return;
            }
            int pad = -1;
            if (got == BLOCK) {
                cipher.update(last, 0, BLOCK, plain, 0);
                pad = plain[BLOCK - 1] & 0xFF;
                for (int i = BLOCK - pad; pad >= 1 && pad <= BLOCK && i < BLOCK; i++) {
                    if ((plain[i] & 0xFF) != pad) {
                        pad = -1;
                    }
                }
            }
            if (pad < 1 || pad > BLOCK) {
                fault = new BackupException(Main.EXIT_DAMAGED,
                        "the encrypted backup data is corrupt (its padding is wrong): " + name);
                return;
            }
            plainEnd = BLOCK - pad;
        }

        @Override
        BackupException endFault() {
            return fault;
        }
    }
}
