package Kalvex;

/** A parse error with the token that marks the offending text. */
public class ParseException extends Exception {
    public final Token token;

    public ParseException(String message, Token token) {
        super(message);
        this.token = token;
    }
}
