package quarnel.kxabe;

/** A backup that cannot be unpacked; the message is shown as it stands. */
final class BackupException extends Exception {
    private static final long serialVersionUID = 1L;

    BackupException(String message) {
        super(message);
    }
}
