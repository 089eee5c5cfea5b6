package Kalvex;

/** A place in a text: offset and length in bytes of its UTF-8 form. */
public class Token {
    public final String text;
    public final int offset;
    public final int length;

    public Token(String text, int offset, int length) {
        this.text = text;
        this.offset = offset;
        this.length = length;
    }

    public String image() { return text.substring(offset, offset + length); }
}
